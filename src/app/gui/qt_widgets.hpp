// Qt implementations of the window handles. Actions call them from the event
// task's thread; every change is handed to the GUI thread in call order, so a
// text that an action sets is painted at the next frame while it goes on.
// Changes are posted to a receiver that the handle owns (made on the GUI
// thread, living as long as the handle); the widget's QPointer is only read
// on the GUI thread, where the widget may be deleted at any time.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QPointer>

#include "app/core/widgets.hpp"

class QFrame;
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
  std::unique_ptr<QObject> receiver_;  // GUI thread; takes the posted changes
  QPointer<QLabel> label_;             // read on the GUI thread only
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
  // A label "resultNote" under the card, in the card's yellow area; its
  // text can be selected (and so copied).
  void SetNote(const std::string& text) override;
  // The tooltip of the row's status label ("cardStatus", whose property
  // "item" holds the row's item text) on the card shown now.
  void SetRowHint(const std::string& item, const std::string& hint) override;
  // A label "resultVerdicts" under the card and above "resultNote", one
  // line per verdict, selectable like the note.
  void SetVerdicts(const std::vector<std::string>& lines) override;

 private:
  std::unique_ptr<QObject> receiver_;  // GUI thread; takes the posted changes
  QPointer<QWidget> view_;             // read on the GUI thread only
  mutable std::mutex mutex_;
  std::size_t objects_ = 1;  // `middle` is there when the window is built
};

// The light-yellow area (R 255, G 255, B 224) with a minimum size of
// 800 x 500 that centres `content` at its minimum size.
QWidget* MakeYellowStack(QWidget* content);

// The empty light-yellow area (at least 800 x 500) those stacks are built on.
QFrame* MakeYellowArea();

// The card widget: title, subtitle and a two-column form.
QWidget* MakeCardWidget(const ResultCard& card);

}  // namespace pelmo::app::gui
