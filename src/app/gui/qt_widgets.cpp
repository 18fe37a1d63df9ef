#include "app/gui/qt_widgets.hpp"

#include <algorithm>

#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "app/gui/post_to_gui.hpp"
#include "common/join_list.hpp"

namespace pelmo::app::gui {
namespace {

// The card's stack in `view`'s layout now: the last "resultStack" there, or
// nullptr. A card removed before may still wait for its deletion among the
// view's children, so the children are not searched.
QWidget* CardStack(const QWidget& view) {
  QWidget* stack = nullptr;
  QLayout* layout = view.layout();
  for (int i = 0; i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (w != nullptr && w->objectName() == "resultStack") stack = w;
  }
  return stack;
}

}  // namespace

QtOutputLabel::QtOutputLabel(QLabel* label) : receiver_(std::make_unique<QObject>()), label_(label) {}

QtResultView::QtResultView(QWidget* view) : receiver_(std::make_unique<QObject>()), view_(view) {}

void QtOutputLabel::SetText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    text_ = text;
  }
  // Qt drops calls still queued for a destroyed receiver, so a change that captures `this` does
  // not run once receiver_ is gone.
  PostToGui(receiver_.get(), [this, q = QString::fromStdString(text)] {
    if (label_) label_->setText(q);
  });
}

void QtOutputLabel::Refresh() {
  PostToGui(receiver_.get(), [this] {
    if (label_) label_->update();
  });
}

std::string QtOutputLabel::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::size_t QtResultView::ObjectCount() const {
  std::lock_guard lock(mutex_);
  return objects_;
}

void QtResultView::RemoveAll() {
  {
    std::lock_guard lock(mutex_);
    objects_ = 0;
  }
  PostToGui(receiver_.get(), [this] {
    if (!view_) return;
    QLayout* layout = view_->layout();
    // takeAt gives up the item but leaves its widget a child of the view. Hiding takes the widget
    // off the screen at once, while deleteLater waits for the event loop; the item itself has no
    // other owner now and is deleted here.
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    layout->invalidate();
  });
}

void QtResultView::AddCard(const ResultCard& card) {
  {
    std::lock_guard lock(mutex_);
    ++objects_;
  }
  // The card is captured by value, because the caller's object may be gone when the change runs.
  PostToGui(receiver_.get(), [this, card] {
    if (!view_) return;
    QWidget* stack = MakeYellowStack(MakeCardWidget(card));
    stack->setObjectName("resultStack");
    view_->layout()->addWidget(stack);
  });
}

void QtResultView::SetNote(const std::string& text) {
  PostToGui(receiver_.get(), [this, q = QString::fromStdString(text)] {
    if (!view_) return;
    QWidget* stack = CardStack(*view_);
    if (stack == nullptr) return;
    auto* note = stack->findChild<QLabel*>("resultNote");
    if (note == nullptr) {
      note = new QLabel(stack);
      note->setObjectName("resultNote");
      note->setWordWrap(true);
      note->setTextInteractionFlags(Qt::TextSelectableByMouse);
      note->setAlignment(Qt::AlignCenter);
      static_cast<QGridLayout*>(stack->layout())->addWidget(note, 2, 0, Qt::AlignHCenter | Qt::AlignTop);
    }
    note->setText(q);
    // One line as long as the yellow area allows; a longer path wraps.
    note->setMinimumWidth(std::min(note->fontMetrics().horizontalAdvance(q) + 8, stack->width() - 40));
  });
}

void QtResultView::SetVerdicts(const std::vector<std::string>& lines) {
  PostToGui(receiver_.get(), [this, q = QString::fromStdString(JoinList(lines, "\n"))] {
    if (!view_) return;
    QWidget* stack = CardStack(*view_);
    if (stack == nullptr) return;
    auto* verdicts = stack->findChild<QLabel*>("resultVerdicts");
    if (verdicts == nullptr) {
      verdicts = new QLabel(stack);
      verdicts->setObjectName("resultVerdicts");
      verdicts->setTextFormat(Qt::PlainText);
      verdicts->setWordWrap(true);
      verdicts->setTextInteractionFlags(Qt::TextSelectableByMouse);
      static_cast<QGridLayout*>(stack->layout())->addWidget(verdicts, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
    }
    verdicts->setText(q);
    // Each verdict on one line as far as the yellow area allows.
    int widest = 0;
    for (const QString& line : q.split('\n'))
      widest = std::max(widest, verdicts->fontMetrics().horizontalAdvance(line));
    verdicts->setMinimumWidth(std::min(widest + 8, stack->width() - 40));
  });
}

void QtResultView::SetRowHint(const std::string& item, const std::string& hint) {
  PostToGui(receiver_.get(), [this, qi = QString::fromStdString(item), qh = QString::fromStdString(hint)] {
    if (!view_) return;
    QLayout* layout = view_->layout();
    for (int i = 0; i < layout->count(); ++i) {
      QWidget* w = layout->itemAt(i)->widget();
      if (w == nullptr || w->objectName() != "resultStack") continue;
      // Rows are matched by their exact item text; if two rows share it, both get the hint.
      for (QLabel* status : w->findChildren<QLabel*>("cardStatus")) {
        if (status->property("item").toString() == qi) status->setToolTip(qh);
      }
    }
  });
}

void QtResultView::Refresh() {
  PostToGui(receiver_.get(), [this] {
    if (view_) view_->update();
  });
}

QFrame* MakeYellowArea() {
  auto* rect = new QFrame;
  rect->setAutoFillBackground(true);
  QPalette pal = rect->palette();
  pal.setColor(QPalette::Window, QColor(255, 255, 224, 255));
  rect->setPalette(pal);
  rect->setMinimumSize(800, 500);
  return rect;
}

QWidget* MakeYellowStack(QWidget* content) {
  QFrame* rect = MakeYellowArea();
  auto* centre = new QGridLayout(rect);
  centre->setContentsMargins(0, 0, 0, 0);
  // The alignment keeps `content` at its own size; without it the grid would stretch it over the
  // whole cell.
  centre->addWidget(content, 0, 0, Qt::AlignCenter);
  return rect;
}

namespace {

// A label that shows `text` as it is, never as markup.
QLabel* PlainLabel(const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

QWidget* MakeCardWidget(const ResultCard& card) {
  auto* widget = new QFrame;
  widget->setObjectName("resultCard");
  widget->setFrameShape(QFrame::StyledPanel);
  widget->setAutoFillBackground(true);
  auto* box = new QVBoxLayout(widget);
  QLabel* title = PlainLabel(card.title);
  title->setObjectName("cardTitle");
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.6);
  title->setFont(tf);
  QLabel* subtitle = PlainLabel(card.subtitle);
  subtitle->setObjectName("cardSubtitle");
  auto* form = new QFormLayout;
  form->setObjectName("cardForm");
  for (const auto& [item, status] : card.rows) {
    QLabel* status_label = PlainLabel(status);
    status_label->setObjectName("cardStatus");
    // SetRowHint compares this property to find the row, so it must hold the item text unchanged.
    status_label->setProperty("item", QString::fromStdString(item));
    form->addRow(PlainLabel(item), status_label);
  }
  box->addWidget(title);
  box->addWidget(subtitle);
  box->addLayout(form);
  widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return widget;
}

}  // namespace pelmo::app::gui
