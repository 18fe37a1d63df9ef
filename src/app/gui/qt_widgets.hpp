// Qt implementations of the window handles. Actions call them from the event
// task's thread; every change is handed to the GUI thread in call order, so a
// text that an action sets is painted at the next frame while it goes on.
#pragma once

#include <QPointer>

#include <mutex>
#include <string>

#include "app/widgets.hpp"

class QLabel;
class QVBoxLayout;
class QWidget;

namespace pelmo::app::gui {

class QtOutputLabel : public OutputLabel {
 public:
  explicit QtOutputLabel(QLabel* label);
  void SetText(const std::string& text) override;
  void Refresh() override;
  [[nodiscard]] std::string Text() const override;

 private:
  QPointer<QLabel> label_;
  mutable std::mutex mutex_;
  std::string text_;
};

// The right-hand view `showView`: a vertical box whose content the automatic
// check replaces with the result card.
class QtResultView : public ResultView {
 public:
  explicit QtResultView(QWidget* view);
  [[nodiscard]] std::size_t ObjectCount() const override;
  void RemoveAll() override;
  void AddCard(const ResultCard& card) override;
  void Refresh() override;

 private:
  QPointer<QWidget> view_;
  mutable std::mutex mutex_;
  std::size_t objects_ = 1;  // `middle` is there when the window is built
};

// The light-yellow area (R 255, G 255, B 224) with a minimum size of
// 800 x 500 that centres `content` at its minimum size.
QWidget* MakeYellowStack(QWidget* content);

// The card widget: title, subtitle and a two-column form.
QWidget* MakeCardWidget(const ResultCard& card);

}  // namespace pelmo::app::gui
