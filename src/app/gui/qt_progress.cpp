/*
 * Shows a download's progress by turning byte counts into bar steps and a line of text, then
 * posting both to the widgets' thread. Begin stores the total that later Update calls measure
 * against, so it has to come first; End hides the box and forgets the total. The two builders make
 * the hidden box and the yellow area that places it under other content.
 */
#include "app/gui/qt_progress.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

#include "app/core/progress_text.hpp"
#include "app/gui/post_to_gui.hpp"
#include "app/gui/qt_widgets.hpp"

namespace pelmo::app::gui {
namespace {

constexpr int kSteps = 1000;  // the bar counts in tenths of a percent

// A total of zero or less is answered before the cast, since a negative one would become a huge
// unsigned number. The fraction is cut, not rounded: 1 of 3 bytes gives 333. A count past the
// total stays at 1000.
int Steps(std::uint64_t received, std::int64_t total) {
  if (total <= 0) return kSteps;
  const auto t = static_cast<std::uint64_t>(total);
  if (received >= t) return kSteps;
  return static_cast<int>(static_cast<double>(received) * kSteps / static_cast<double>(t));
}

}  // namespace

QtDownloadProgress::QtDownloadProgress(QWidget* box, QProgressBar* bar, QLabel* text)
    : receiver_(std::make_unique<QObject>()), box_(box), bar_(bar), text_(text) {}

void QtDownloadProgress::Begin(std::int64_t total) {
  total_ = total;
  // A total of 0 does not count as busy: the bar gets its normal range and the first Update fills
  // it.
  PostToGui(receiver_.get(), [box = box_, bar = bar_, text = text_, busy = total < 0] {
    if (!box || !bar || !text) return;
    bar->setRange(0, busy ? 0 : kSteps);  // 0..0: the busy bar
    bar->setValue(0);
    text->clear();
    box->show();
  });
}

void QtDownloadProgress::Update(std::uint64_t received, double bytes_per_second) {
  const int steps = Steps(received, total_);
  const bool busy = total_ < 0;
  // Worked out on the calling side, so the posted change carries finished values and never reads
  // total_.
  const QString line = QString::fromStdString(ProgressText(received, total_, bytes_per_second));
  PostToGui(receiver_.get(), [bar = bar_, text = text_, steps, busy, line] {
    if (!bar || !text) return;
    if (!busy) bar->setValue(steps);
    text->setText(line);
  });
}

void QtDownloadProgress::End() {
  total_ = -1;
  PostToGui(receiver_.get(), [box = box_] {
    if (box) box->hide();
  });
}

QWidget* MakeProgressBox() {
  auto* box = new QWidget;
  box->setObjectName("downloadProgress");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 0);
  auto* bar = new QProgressBar;
  bar->setObjectName("progressBar");
  bar->setTextVisible(false);
  bar->setFixedWidth(360);
  auto* text = new QLabel;
  text->setObjectName("progressText");
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  column->addWidget(bar, 0, Qt::AlignHCenter);
  column->addWidget(text, 0, Qt::AlignHCenter);
  box->hide();
  return box;
}

QWidget* MakeYellowStackWithBelow(QWidget* content, QWidget* below) {
  QFrame* rect = MakeYellowArea();
  auto* grid = new QGridLayout(rect);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(0);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
  grid->addWidget(content, 1, 0, Qt::AlignCenter);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
  // `below` shares this cell with the spacer, which still claims the free height while `below` is
  // hidden.
  grid->addWidget(below, 2, 0, Qt::AlignHCenter | Qt::AlignTop);
  grid->setRowStretch(0, 1);
  grid->setRowStretch(2, 1);
  return rect;
}

}  // namespace pelmo::app::gui
