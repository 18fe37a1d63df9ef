// The download's progress bar in the window, against a lab whose installer
// stalls half-way: the bar shows while the download runs, the label stays in
// the middle and keeps its texts, and the bar goes when the download ends.
// (The QApplication comes from main_window_test.cpp's test environment.)
#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/gui/main_window.hpp"
#include "net/targets.hpp"
#include "support/lab_process.hpp"
#include "support/test_services.hpp"

namespace pelmo::app::gui {
namespace {

using namespace std::chrono_literals;

// Runs the GUI thread's events until `done` or `limit` passes.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

Settings LabSettings(const test::Lab& lab) {
  Settings s = test::RefusingSettings();
  s.ContentHost = lab.content();
  s.CaFile = lab.ca_file();
  return s;
}

TEST(DownloadProgressBar, ShowsWhileAStalledDownloadRunsAndGoesAfter) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  constexpr unsigned long long kSize = 4 * 1024 * 1024;
  test::Lab lab(kSize);
  ASSERT_TRUE(lab.ok()) << "pelmo-lab did not start";
  // A quarter of the installer, then two seconds of nothing.
  lab.Switch({{"content", {{net::kInstallerPath, {{"stall_after", kSize / 4}, {"stall_ms", 2000}}}}}});
  test::TestServices t(LabSettings(lab));
  MainWindow w(t.env);
  w.show();
  ASSERT_TRUE(PumpUntil([&] { return w.isVisible(); }, 5s));
  QWidget* box = w.progress();
  ASSERT_NE(box, nullptr);
  auto* bar = box->findChild<QProgressBar*>("progressBar");
  auto* text = box->findChild<QLabel*>("progressText");
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(box->isVisible()) << "no bar before a download";
  const QPoint label_at = w.output()->mapTo(&w, QPoint(0, 0));

  w.findChild<QPushButton*>("down")->click();
  // The stall holds the download at a quarter: the bar is up and has moved.
  ASSERT_TRUE(PumpUntil([&] { return box->isVisible() && bar->value() >= 250; }, 10s))
      << "visible " << box->isVisible() << " value " << bar->value();
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_LT(bar->value(), 1000);
  EXPECT_EQ(text->text().toStdString().rfind("1.0 MiB of 4.0 MiB, ", 0), 0u) << text->text().toStdString();
  EXPECT_EQ(w.output()->mapTo(&w, QPoint(0, 0)), label_at) << "the label stays where it was";
  EXPECT_EQ(w.output()->text().toStdString(), t.texts.welcome_msg) << "the label is not used for progress";
  EXPECT_GE(box->mapTo(&w, QPoint(0, 0)).y(), label_at.y() + w.output()->height()) << "under the label";
  if (const char* shot = std::getenv("PELMO_PROGRESS_SHOT"); shot != nullptr && *shot != '\0') {
    w.grab().save(QString::fromLocal8Bit(shot));
  }

  w.task().WaitIdle();
  ASSERT_TRUE(PumpUntil([&] { return !box->isVisible(); }, 5s)) << "the bar goes when the download ends";
  PumpUntil([&] { return w.output()->text().toStdString() == t.texts.dp_msg; }, 5s);
  EXPECT_EQ(w.output()->text().toStdString(), t.texts.dp_msg);
  EXPECT_EQ(t.record.Text("zk_down"), "通过");
  EXPECT_EQ(w.output()->mapTo(&w, QPoint(0, 0)).y(), label_at.y()) << "a shorter text, at the same height";
}

}  // namespace
}  // namespace pelmo::app::gui
