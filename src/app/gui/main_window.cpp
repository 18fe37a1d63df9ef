/*
 * Builds the main window and ties its buttons to the check actions. The constructor makes the
 * result side first, wraps its widgets in handles, collects these in aio_ and creates the event
 * task; the buttons come after that. A click posts its action to the task, so the action runs off
 * the GUI thread and reaches the window through the handles in aio_. ApplyTheme sets the style,
 * colours and font of the whole application.
 */
#include "app/gui/main_window.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/button_actions.hpp"
#include "app/core/fonts.hpp"
#include "app/gui/emphasis_style.hpp"
#include "app/gui/post_to_gui.hpp"
#include "platform/process_env.hpp"

namespace pelmo::app::gui {
namespace {

QWidget* FilledRect(const QColor& color) {
  auto* rect = new QFrame;
  // Without this a plain child widget does not paint its Window colour, and the rectangle would be
  // invisible.
  rect->setAutoFillBackground(true);
  QPalette pal = rect->palette();
  pal.setColor(QPalette::Window, color);
  rect->setPalette(pal);
  return rect;
}

}  // namespace

void ApplyTheme() {
  // QApplication takes ownership of the style.
  QApplication::setStyle(new EmphasisStyle);
  QPalette light;
  light.setColor(QPalette::Window, QColor(242, 242, 242));
  light.setColor(QPalette::WindowText, Qt::black);
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::AlternateBase, QColor(233, 233, 233));
  light.setColor(QPalette::Text, Qt::black);
  light.setColor(QPalette::Button, QColor(240, 240, 240));
  light.setColor(QPalette::ButtonText, Qt::black);
  // Highlight and HighlightedText also colour the marked buttons, through EmphasisStyle.
  light.setColor(QPalette::Highlight, QColor(41, 111, 246));
  light.setColor(QPalette::HighlightedText, Qt::white);
  QApplication::setPalette(light);

  // The variable is read just here, so SetFontFormat has to run earlier for the custom font to
  // take effect.
  if (const auto path = platform::GetEnv(kFontOverrideVar); path && !path->empty()) {
    int id = QFontDatabase::addApplicationFont(QString::fromStdString(*path));
    // Qt gives -1 for a file it cannot load; the default font then stays in use.
    if (id >= 0) {
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) {
        // Starts from the current font so that only the family changes, not the size.
        QFont font = QApplication::font();
        font.setFamily(families.front());
        QApplication::setFont(font);
      }
    }
  }
}

MainWindow::MainWindow(Services& env, QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Pelmo日志工具"));
  resize(800, 500);
  // The services keep a plain pointer to this window, and aio_ below keeps one to the services, so
  // env must outlive the window's actions.
  env.win = this;

  // Has to come first: it sets output_, show_view_ and progress_, which the handles below are
  // built on.
  QWidget* show_view = MakeShowView(env);
  // The handles the check actions write through, and the task they run on.
  out_handle_ = std::make_unique<QtOutputLabel>(output_);
  view_handle_ = std::make_unique<QtResultView>(show_view_);
  // The bar and its label are found by type alone, so the progress box needs one of each; with
  // several, the first found would be used.
  progress_handle_ = std::make_unique<QtDownloadProgress>(progress_, progress_->findChild<QProgressBar*>(),
                                                          progress_->findChild<QLabel*>());
  aio_ = AppInfo{{}, out_handle_.get(), &color_, view_handle_.get(), &env};
  aio_.Progress = progress_handle_.get();
  task_ = std::make_unique<EventTask>(env.log != nullptr ? &env.log->Error : nullptr);

  QWidget* button_side = MakeButtonSide(env);

  auto* content = new QHBoxLayout(this);
  content->setContentsMargins(0, 0, 0, 0);
  // Adding a widget to the layout makes it a child of this window, which then deletes it.
  content->addWidget(button_side);
  content->addWidget(show_view);
}

QWidget* MainWindow::MakeShowView(const Services& env) {
  // The label copies the text, so env.texts must already be set and in its final language.
  output_ = new QLabel(QString::fromStdString(env.texts->welcome_msg));
  output_->setObjectName("output");
  output_->setTextFormat(Qt::PlainText);  // page bodies and error texts are shown as they are
  output_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  output_->setWordWrap(false);
  QFont label_font = output_->font();
  label_font.setBold(true);
  label_font.setItalic(true);
  output_->setFont(label_font);

  color_out_ = new QLabel(QString());
  color_out_->setObjectName("color_out");
  color_out_->setTextFormat(Qt::PlainText);
  QPalette green = color_out_->palette();
  // Takes the colour from color_, the same object that aio_ offers to the actions.
  green.setColor(QPalette::WindowText, QColor(color_.r, color_.g, color_.b, color_.a));
  color_out_->setPalette(green);

  auto* result_view = new QWidget;
  result_view->setObjectName("resultView");
  auto* result_box = new QHBoxLayout(result_view);
  result_box->setContentsMargins(0, 0, 0, 0);
  result_box->addWidget(output_);
  result_box->addWidget(color_out_);

  progress_ = MakeProgressBox();
  QWidget* middle = MakeYellowStackWithBelow(result_view, progress_);
  middle->setObjectName("middle");

  show_view_ = new QWidget;
  show_view_->setObjectName("showView");
  auto* show_box = new QVBoxLayout(show_view_);
  show_box->setContentsMargins(0, 0, 0, 0);
  show_box->addWidget(middle);
  return show_view_;
}

QWidget* MainWindow::MakeButtonSide(const Services& env) {
  auto* cw = new QWidget;
  cw->setObjectName("cw");
  auto* cw_box = new QVBoxLayout(cw);
  for (const auto& b : Buttons()) {
    // The caption is a pointer to a member of Texts, so ->* picks that string from the set in use.
    auto* button = new QPushButton(QString::fromStdString(env.texts->*b.caption));
    // A string_view need not end in a null character, so the length is passed along.
    button->setObjectName(QString::fromUtf8(b.run_name.data(), static_cast<qsizetype>(b.run_name.size())));
    EmphasisStyle::Mark(button);  // high importance
    // Copied so that the click handler holds the function pointer itself and no reference to the
    // loop variable.
    auto action = b.action;
    // The outer lambda runs on the GUI thread and only queues; the inner one runs on the event
    // task. Clicks made during an action add up, so three clicks run it three times in turn.
    connect(button, &QPushButton::clicked, this,
            [this, action] { task_->Post([this, action] { action(aio_); }); });
    cw_box->addWidget(button);
    buttons_.push_back(button);
  }
  // Ten buttons share 400 pixels of height, which leaves each less than 40 after spacing.
  cw->setFixedSize(250, 400);

  QWidget* left_middle = FilledRect(QColor(176, 196, 222, 255));
  left_middle->setObjectName("left_middle");
  auto* left_grid = new QGridLayout(left_middle);
  left_grid->setContentsMargins(0, 0, 0, 0);
  // The alignment holds the button column in the corner; at the starting height of 500, about 100
  // pixels of the coloured field show below it.
  left_grid->addWidget(cw, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  return left_middle;
}

MainWindow::~MainWindow() = default;

void MainWindow::RefreshContent() {
  // Actions call this from the event task, while Qt widgets may be touched only on the GUI thread,
  // so the update goes through PostToGui.
  PostToGui(this, [this] { update(); });
}

}  // namespace pelmo::app::gui
