// The main window: ten buttons on the left, the output label (later the
// result card) on the right. Button presses run on the window's event task.
#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "app/core/app_info.hpp"
#include "app/core/event_task.hpp"
#include "app/gui/qt_progress.hpp"
#include "app/gui/qt_widgets.hpp"

class QLabel;
class QPushButton;

namespace pelmo::app::gui {

class MainWindow : public QWidget, public WindowHandle {
  Q_OBJECT

 public:
  // `env` must outlive the window.
  explicit MainWindow(Services& env, QWidget* parent = nullptr);
  ~MainWindow() override;

  void RefreshContent() override;

  // For tests: the widgets of the tree.
  [[nodiscard]] const std::vector<QPushButton*>& buttons() const { return buttons_; }
  [[nodiscard]] QLabel* output() const { return output_; }
  [[nodiscard]] QWidget* showView() const { return show_view_; }
  [[nodiscard]] QWidget* progress() const { return progress_; }
  [[nodiscard]] const AppInfo& aio() const { return aio_; }
  [[nodiscard]] EventTask& task() { return *task_; }

 private:
  // The right-hand side: the output label and the result card's colour text
  // in the yellow stack, the download's progress below them.
  QWidget* MakeShowView(const Services& env);
  // The left-hand side: the buttons in a 250 x 400 cell on the steel-blue
  // rectangle, each posting its action to the event task.
  QWidget* MakeButtonSide(const Services& env);

  QLabel* output_ = nullptr;
  QLabel* color_out_ = nullptr;
  QWidget* show_view_ = nullptr;
  QWidget* progress_ = nullptr;  // the download's bar under the output label
  std::vector<QPushButton*> buttons_;
  std::unique_ptr<QtOutputLabel> out_handle_;
  std::unique_ptr<QtResultView> view_handle_;
  std::unique_ptr<QtDownloadProgress> progress_handle_;
  ColorText color_;
  AppInfo aio_;
  std::unique_ptr<EventTask> task_;  // last: stopped first, while the handles exist
};

// The light variant of the built-in theme, with the interface font taken from
// the font-override variable when it names a loadable file.
void ApplyTheme();

}  // namespace pelmo::app::gui
