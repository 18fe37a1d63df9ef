// The window handles that check actions write to, as small interfaces. The Qt
// window, the standard-output run mode and the tests' recording fakes each
// implement them; check actions never see Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelmo::app {

// The output label. Actions set a text and then refresh it; the text must be
// visible (or printed) from that moment on, while the action goes on.
class OutputLabel {
 public:
  virtual ~OutputLabel() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual void Refresh() = 0;
  [[nodiscard]] virtual std::string Text() const = 0;
};

// The progress of a running download, shown under the output label. The
// download calls it from the event task: Begin once the body of an accepted
// answer starts, Update at most about ten times a second, and End when the
// download is over however it ended (also when Begin never came, e.g. after
// a refused status). Nothing here touches the label, the record or the logs.
class DownloadProgress {
 public:
  virtual ~DownloadProgress() = default;
  // `total` is the announced length in bytes, or -1 when the server announced
  // none (the bar then only shows that something moves).
  virtual void Begin(std::int64_t total) = 0;
  // Bytes saved so far (never fewer than before) and the recent rate.
  virtual void Update(std::uint64_t received, double bytes_per_second) = 0;
  virtual void End() = 0;
};

// The coloured text object beside the label; nothing changes it.
struct ColorText {
  std::string text;
  unsigned char r = 34, g = 139, b = 34, a = 255;
};

// The result card of the automatic check, as a model.
struct ResultCard {
  std::string title;
  std::string subtitle;
  std::vector<std::pair<std::string, std::string>> rows;  // item text, status
};

// The right-hand view. ShowResult removes every object it holds, then adds
// the card (on its light-yellow rectangle) and refreshes.
class ResultView {
 public:
  virtual ~ResultView() = default;
  [[nodiscard]] virtual std::size_t ObjectCount() const = 0;
  virtual void RemoveAll() = 0;
  virtual void AddCard(const ResultCard& card) = 0;
  virtual void Refresh() = 0;
  // One line under the card, outside its form (where the support bundle
  // went); a later call replaces it. Removed with the card.
  virtual void SetNote(const std::string& text) = 0;
  // A hint on the status of the card's row `item` (a tooltip in the window):
  // why that row failed. Neither the row's texts nor its status change.
  virtual void SetRowHint(const std::string& item, const std::string& hint) = 0;
  // The diagnosis's verdicts, one line each (at most three are given):
  // under the card and above the note; a later call replaces them. Removed
  // with the card. A view that shows no verdicts keeps the default.
  virtual void SetVerdicts(const std::vector<std::string>& /*lines*/) {}
};

// The main window handle (`win`): the automatic check refreshes its content.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual void RefreshContent() = 0;
};

}  // namespace pelmo::app
