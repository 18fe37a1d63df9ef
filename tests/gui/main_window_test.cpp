// The window under the offscreen platform: its tree, captions, sizes and
// colours, and presses running on the event task in order.
#include "app/gui/main_window.hpp"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/checks/dns_proxy.hpp"
#include "app/gui/qt_widgets.hpp"
#include "net/trace.hpp"
#include "support/test_services.hpp"

namespace pelmo::app::gui {
namespace {

// One QApplication for the whole test program, destroyed after the last test
// and before the process's static objects go (Qt's devices must not outlive it).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    ApplyTheme();
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[10] = "gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(
    new QtEnvironment);  // NOLINT(cppcoreguidelines-owning-memory): gtest owns it

// Lets queued label and view changes from the event task reach the widgets.
void Settle(MainWindow& w) {
  w.task().WaitIdle();
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

QColor Fill(QWidget* w) { return w->palette().color(QPalette::Window); }

TEST(MainWindowTree, CaptionsOrderSizesAndColours) {
  for (bool chinese : {false, true}) {
    test::TestServices t(test::RefusingSettings(), chinese);
    MainWindow w(t.env);
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.windowTitle().toStdString(), "Pelmo日志工具");
    const Texts& tx = t.texts;
    std::vector<std::string> captions;
    for (auto* b : w.buttons()) captions.push_back(b->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{tx.ping_btn_t, tx.web_btn_t, tx.ip_btn_t, tx.down_btn_t,
                                                  tx.DNS_btn_t, tx.py_btn_t, tx.check_disk_btn, tx.pid_btn_t,
                                                  tx.dn_btn_t, tx.auto_btn_t}));
    EXPECT_EQ(captions[4], chinese ? "清除DNS缓存" : "DNS  Flush");
    EXPECT_EQ(captions[9], chinese ? "自动检测" : "auto  check");

    auto* cw = w.findChild<QWidget*>("cw");
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->size(), QSize(250, 400));
    auto* left = w.findChild<QWidget*>("left_middle");
    EXPECT_EQ(Fill(left), QColor(176, 196, 222));
    auto* middle = w.findChild<QWidget*>("middle");
    EXPECT_EQ(middle->minimumSize(), QSize(800, 500));
    EXPECT_EQ(Fill(middle), QColor(255, 255, 224));
    EXPECT_GE(w.width(), 250 + 800);
    EXPECT_GE(w.height(), 500);

    QLabel* out = w.output();
    EXPECT_EQ(out->text().toStdString(), tx.welcome_msg);
    EXPECT_TRUE(out->font().bold());
    EXPECT_TRUE(out->font().italic());
    EXPECT_FALSE(out->wordWrap());
    EXPECT_TRUE(out->alignment() & Qt::AlignLeft);
    auto* color_out = w.findChild<QLabel*>("color_out");
    EXPECT_TRUE(color_out->text().isEmpty());
    EXPECT_EQ(color_out->palette().color(QPalette::WindowText), QColor(34, 139, 34));
    // The left column is left of the output area.
    EXPECT_LT(left->geometry().right(), w.showView()->geometry().left());
  }
}

TEST(MainWindowPresses, RunInPressOrderAndTheLabelShowsTheLastText) {
  test::TestServices t;
  t.os.proc.names = {{700, "Pelmo.exe"}};
  MainWindow w(t.env);
  // disk (no drives), pid (ends 700), dotnet (nothing found): three presses
  // made at once; each runs after the one before.
  w.findChild<QPushButton*>("disk")->click();
  w.findChild<QPushButton*>("pid")->click();
  w.findChild<QPushButton*>("dotnet")->click();
  Settle(w);
  EXPECT_EQ(t.record.Text("diskCheck"), "通过");
  EXPECT_EQ(t.record.Text("isRun"), t.texts.pid_check_msg + "700");
  EXPECT_EQ(t.record.Text(".net"), "未获取到");
  EXPECT_EQ(w.output()->text().toStdString(), ".NET 版本获取失败");
  EXPECT_EQ(t.reports.load(), 0) << "these three buttons send no report";
}

std::vector<std::pair<std::string, std::string>> CardRows(QWidget* view) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto* form = view->findChild<QFormLayout*>("cardForm");
  if (form == nullptr) return rows;
  for (int r = 0; r < form->rowCount(); ++r) {
    auto* item = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
    auto* status = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::FieldRole)->widget());
    rows.emplace_back(item->text().toStdString(), status->text().toStdString());
  }
  return rows;
}

TEST(MainWindowPresses, TwoAutomaticChecksLeaveOneCardAndPingKeepsIt) {
  test::TestServices t;
  t.icmp->answering = {"127.0.0.1"};
  t.os.reg.At(platform::RegRoot::CurrentUser, kInternetSettingsKey).values["ProxyEnable"] =
      test::FakeDword{0};
  MainWindow w(t.env);
  w.show();
  auto* auto_btn = w.findChild<QPushButton*>("auto");
  auto_btn->click();
  auto_btn->click();
  Settle(w);
  QWidget* view = w.showView();
  EXPECT_EQ(view->layout()->count(), 1);
  EXPECT_EQ(view->findChildren<QWidget*>("resultCard").size(), 1);
  EXPECT_EQ(view->findChild<QWidget*>("middle"), nullptr) << "the card replaces the output label";
  auto rows = CardRows(view);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), std::make_pair(t.texts.down_package_err, std::string("未通过")));
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(t.texts.pl_suc_msg, std::string("通过"))),
            rows.end());
  EXPECT_EQ(t.reports.load(), 4) << "two reports per check when the page by address fails";

  w.findChild<QPushButton*>("ping")->click();
  Settle(w);
  EXPECT_EQ(view->findChildren<QWidget*>("resultCard").size(), 1);
  EXPECT_EQ(t.reports.load(), 5) << "ping still sends its report";
}

// Outside text (a page body, an error text) is shown as it is: the output
// label and every label of the card are plain text, so markup is neither
// rendered nor an image loaded.
TEST(MainWindowTree, OutsideTextIsShownAsPlainText) {
  test::TestServices t;
  t.icmp->answering = {"127.0.0.1"};
  MainWindow w(t.env);
  w.show();
  const std::string body = R"(web is <b>x</b><img src="file:///etc/passwd">)";
  QtOutputLabel handle(w.output());
  std::thread worker([&] { handle.SetText(body); });  // as an action on the event task would
  worker.join();
  Settle(w);
  EXPECT_EQ(w.output()->textFormat(), Qt::PlainText);
  EXPECT_EQ(w.output()->text().toStdString(), body);
  EXPECT_EQ(w.findChild<QLabel*>("color_out")->textFormat(), Qt::PlainText);

  w.findChild<QPushButton*>("auto")->click();
  Settle(w);
  auto* card = w.showView()->findChild<QWidget*>("resultCard");
  ASSERT_NE(card, nullptr);
  const auto labels = card->findChildren<QLabel*>();
  ASSERT_GE(labels.size(), 4);
  for (QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

// Changes posted from a worker thread while the GUI thread deletes the label
// are dropped quietly; the handle keeps its text for the actions.
TEST(QtOutputLabelHandle, LabelDeletedWhileAWorkerSetsTexts) {
  for (int round = 0; round < 20; ++round) {
    auto label = std::make_unique<QLabel>();
    QtOutputLabel handle(label.get());
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread worker([&] {
      while (!stop) {
        handle.SetText("text " + std::to_string(sent.fetch_add(1)));
        handle.Refresh();
      }
    });
    while (sent < 50) QCoreApplication::processEvents();
    label.reset();  // the GUI thread deletes the label while texts keep coming
    while (sent < 100) QCoreApplication::processEvents();
    stop = true;
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(handle.Text(), "text " + std::to_string(sent - 1));
  }
}

// The buttons are fields of the highlight colour with rounded corners, a
// darker field while pressed, a white caption and 6 pixels of padding.
TEST(MainWindowTree, ButtonsAreHighlightFieldsWithWhiteCaptions) {
  test::TestServices t(test::RefusingSettings(), false);
  MainWindow w(t.env);
  w.show();
  QCoreApplication::processEvents();
  const QColor fill(41, 111, 246);
  for (const bool pressed : {false, true}) {
    SCOPED_TRACE(pressed ? "pressed" : "up");
    QPushButton* b = w.buttons().front();
    b->setDown(pressed);
    const QImage image = b->grab().toImage();
    const QRgb expected = (pressed ? fill.darker(120) : fill).rgb();
    EXPECT_EQ(image.pixel(3, image.height() / 2), expected);
    EXPECT_EQ(image.pixel(image.width() - 4, 3), expected);
    EXPECT_NE(image.pixel(0, 0), expected) << "a rounded corner";
    int caption = 0;  // near-white pixels of the (antialiased) caption
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) caption += image.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    }
    EXPECT_GT(caption, 20) << "white caption pixels";
    const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
    EXPECT_EQ(b->sizeHint(), text + QSize(12, 12));
  }
}

}  // namespace
}  // namespace pelmo::app::gui

namespace pelmo::app::gui {
namespace {

// After the automatic check the support bundle is named on one line under the
// card, outside the card's form, in the interface language; a bundle that
// could not be written says so there instead.
TEST(MainWindowPresses, BundleLineUnderTheCard) {
  for (const bool written : {true, false}) {
    test::TestServices t(test::RefusingSettings(), /*chinese=*/true);
    t.env.SupportBundle = [written](const ResultCard&) -> Result<std::string> {
      if (written)
        return std::string("C:/Users/张三/Desktop/Pelmo检测/support/pelmo-support-20261216-093000.zip");
      return Error{"No space left on device"};
    };
    MainWindow w(t.env);
    w.show();
    w.findChild<QPushButton*>("auto")->click();
    Settle(w);
    QWidget* view = w.showView();
    auto* note = view->findChild<QLabel*>("resultNote");
    ASSERT_NE(note, nullptr) << written;
    EXPECT_EQ(note->text().toStdString(),
              written
                  ? "诊断包已保存：C:/Users/张三/Desktop/Pelmo检测/support/pelmo-support-20261216-093000.zip"
                  : "诊断包未能保存：No space left on device");
    EXPECT_TRUE(note->isVisible());
    auto* card = view->findChild<QWidget*>("resultCard");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isAncestorOf(note)) << "the line is outside the card's form";
    EXPECT_GT(note->mapTo(view, QPoint(0, 0)).y(), card->mapTo(view, QPoint(0, 0)).y() + card->height() - 1);
    // For a look by a person: PELMO_SCREENSHOT_DIR=folder keeps a picture.
    if (const char* shots = std::getenv("PELMO_SCREENSHOT_DIR"); shots != nullptr && written) {
      w.grab().save(QString::fromStdString(std::string(shots) + "/bundle-line.png"));
    }
    const std::string log = t.ToolLog();
    const auto at = log.find(written ? "诊断包已保存：C:/Users" : "诊断包未能保存：No space left on device");
    ASSERT_NE(at, std::string::npos) << log;
    const auto line = log.rfind('\n', at) + 1;  // npos + 1 is the first line
    EXPECT_EQ(log.substr(line, written ? 6 : 7), written ? "Info: " : "ERROR: ") << log;
  }
}

// A failed row whose host was traced carries the trace's reason as the
// tooltip of its status label, in the interface language; the row's texts
// stay as they were and rows that passed get no tooltip.
TEST(MainWindowPresses, FailedRowTooltipHoldsTheTraceReason) {
  test::TestServices t(test::RefusingSettings(), /*chinese=*/true);
  t.env.Trace = [](const net::TraceTarget& target) {
    net::TraceOptions options;
    options.limit = std::chrono::seconds(5);
    return net::TraceHost(target, options);
  };
  MainWindow w(t.env);
  w.show();
  w.findChild<QPushButton*>("auto")->click();
  Settle(w);
  QWidget* view = w.showView();
  std::map<std::string, std::pair<std::string, std::string>> by_item;  // status, tooltip
  for (QLabel* status : view->findChildren<QLabel*>("cardStatus")) {
    by_item[status->property("item").toString().toStdString()] = {status->text().toStdString(),
                                                                  status->toolTip().toStdString()};
  }
  ASSERT_EQ(by_item.count(t.texts.pl_web), 1U);
  EXPECT_EQ(by_item[t.texts.pl_web].first, "未通过");
  // The host's verdict first, then the trace's sentence.
  const std::string verdict =
      "诊断结论 [connection-refused] 连接 127.0.0.1:9 被拒绝 "
      "建议：服务器或防火墙拒绝连接：请把诊断包发给客服";
  EXPECT_EQ(by_item[t.texts.pl_web].second,
            verdict + "\n连接 127.0.0.1:9 被拒绝：那里没有服务在监听，或被防火墙拒绝");
  // The verdict under the card, above the bundle's note.
  auto* verdicts = view->findChild<QLabel*>("resultVerdicts");
  ASSERT_NE(verdicts, nullptr);
  EXPECT_EQ(verdicts->text().toStdString(), verdict);
  if (const char* shots = std::getenv("PELMO_SCREENSHOT_DIR"); shots != nullptr)
    w.grab().save(QString::fromStdString(std::string(shots) + "/verdict-under-card.png"));
  ASSERT_EQ(by_item.count("磁盘检测"), 1U);
  EXPECT_EQ(by_item["磁盘检测"], (std::pair<std::string, std::string>{"通过", ""}));
  EXPECT_NE(t.ToolLog().find("连接诊断 127.0.0.1: 解析 "), std::string::npos) << t.ToolLog();
}

}  // namespace
}  // namespace pelmo::app::gui
