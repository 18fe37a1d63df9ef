// The window's style: Fusion, with the buttons of high importance drawn as
// flat rounded fields in the palette's highlight colour. A style sheet would
// draw the same, but would load the style-sheet engine before the window's
// first paint.
#pragma once

#include <QProxyStyle>

class QWidget;

namespace pelmo::app::gui {

class EmphasisStyle final : public QProxyStyle {
 public:
  EmphasisStyle();

  // Marks `widget` (a push button) as one of high importance.
  static void Mark(QWidget* widget);

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override;
};

}  // namespace pelmo::app::gui
