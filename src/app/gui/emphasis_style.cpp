/*
 * Draws and sizes marked push buttons itself and leaves the rest to Fusion. Mark sets a dynamic
 * property on the widget, which drawControl and sizeFromContents look up on each call. The two
 * share kPadding: one adds it around the caption, the other takes it off again when drawing.
 */
#include "app/gui/emphasis_style.hpp"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>

namespace pelmo::app::gui {
namespace {

constexpr const char* kEmphasised = "pelmoEmphasised";
constexpr int kPadding = 6;  // on every side of the caption
constexpr qreal kCornerRadius = 4;
// 120 divides the brightness by 1.2, so a colour whose strongest channel is 246 falls to about
// 205.
constexpr int kPressedDarker = 120;  // QColor::darker factor while pressed

bool IsEmphasised(const QWidget* widget) {
  return widget != nullptr && widget->property(kEmphasised).toBool();
}

}  // namespace

// The proxy takes ownership of the Fusion style.
EmphasisStyle::EmphasisStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Mark the button before it is laid out, since setting the property does not ask for a new size or
// a repaint.
void EmphasisStyle::Mark(QWidget* widget) { widget->setProperty(kEmphasised, true); }

void EmphasisStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (!IsEmphasised(widget)) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  switch (element) {
    case CE_PushButton:
      // The field and the caption; no frame and no focus rectangle.
      drawControl(CE_PushButtonBevel, option, painter, widget);
      // Drawn after the bevel, which would otherwise cover the caption. Both calls come back
      // through this override and land in the cases below.
      drawControl(CE_PushButtonLabel, option, painter, widget);
      return;
    case CE_PushButtonBevel: {
      const QColor fill = option->palette.color(QPalette::Highlight);
      const bool pressed = (option->state & (State_Sunken | State_On)) != 0;
      // Saved and restored so that the pen, brush and render hint do not carry over to whatever is
      // painted next.
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(Qt::NoPen);
      painter->setBrush(pressed ? fill.darker(kPressedDarker) : fill);
      painter->drawRoundedRect(QRectF(option->rect), kCornerRadius, kCornerRadius);
      painter->restore();
      return;
    }
    case CE_PushButtonLabel:
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        // The option is const, so a copy carries the changes. The base style draws the caption in
        // the ButtonText colour, hence the swap of that role.
        QStyleOptionButton caption(*button);
        caption.palette.setColor(QPalette::ButtonText, option->palette.color(QPalette::HighlightedText));
        caption.rect = option->rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        QProxyStyle::drawControl(element, &caption, painter, widget);
        return;
      }
      break;
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

QSize EmphasisStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                      const QWidget* widget) const {
  // Contents of 80 x 20 become 92 x 32. The base style is not asked, so its own margins are not
  // added.
  if (type == CT_PushButton && IsEmphasised(widget)) return contents + QSize(2 * kPadding, 2 * kPadding);
  return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

}  // namespace pelmo::app::gui
