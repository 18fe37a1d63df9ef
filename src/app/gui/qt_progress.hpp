// The download progress in the window: a bar with a line of text under the
// output label, shown while a download runs. Calls come from the event task;
// every change is handed to the GUI thread in call order, as the label's are.
#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>

#include "app/core/widgets.hpp"

class QLabel;
class QProgressBar;
class QWidget;

namespace pelmo::app::gui {

class QtDownloadProgress : public DownloadProgress {
 public:
  // `box` holds `bar` and `text`; it is hidden until a download's body starts.
  QtDownloadProgress(QWidget* box, QProgressBar* bar, QLabel* text);
  void Begin(std::int64_t total) override;
  void Update(std::uint64_t received, double bytes_per_second) override;
  void End() override;

 private:
  // Changes are posted to `receiver_` (made on the GUI thread, owned here),
  // and the widgets are looked at only on the GUI thread: they may be gone
  // by the time a change arrives.
  std::unique_ptr<QObject> receiver_;
  QPointer<QWidget> box_;
  QPointer<QProgressBar> bar_;
  QPointer<QLabel> text_;
  std::int64_t total_ = -1;  // event task side only
};

// The hidden progress area ("downloadProgress"): the bar ("progressBar") and
// its text ("progressText") one under the other.
QWidget* MakeProgressBox();

// The light-yellow area of `MakeYellowStack` holding `content` in its middle
// and `below` under it. Rows above and below `content` share the free height
// equally, so `content` stays in the middle whether `below` shows or not.
QWidget* MakeYellowStackWithBelow(QWidget* content, QWidget* below);

}  // namespace pelmo::app::gui
