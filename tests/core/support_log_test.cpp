/*
 * Checks where the support log is opened, what a line in it looks like and what is reported when
 * that fails. StartSupportLog writes its own messages to the standard log, so the fixture points
 * that log at a file in a separate folder before each test, and the tests read it back. Both logs
 * are process-wide, and the fixture resets them after each test.
 */
#include "log/support_log.hpp"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelmo::log {
namespace {

using test::ReadFile;
using test::TempDir;

std::string Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124, 1 and 28 give 20240228.
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

class SupportLogTest : public testing::Test {
 protected:
  void SetUp() override { SetStdLogTarget(OpenLogFile(stdlog_ / "stdlog.txt").value()); }
  void TearDown() override {
    // This runs before the temporary folders are destroyed, so neither log still points into them
    // when they go.
    SetStdLogTarget(nullptr);
    SetSupport(nullptr);
  }
  std::string StdLogText() { return ReadFile(stdlog_ / "stdlog.txt"); }
  TempDir stdlog_;
  TempDir work_;
};

TEST_F(SupportLogTest, WorkingFolderLogsWhenLogPathIsEmptyOrMissing) {
  for (const std::string& configured : {std::string(), work_ / "does-not-exist"}) {
    ASSERT_TRUE(StartSupportLog(work_.str(), configured));
    EXPECT_EQ(SupportLogPath(), work_ / "logs");
  }
  Support().Info.Print("abc");
  std::string file = ReadFile(work_ / ("logs/Ostrel_" + Today() + ".log"));
  EXPECT_NE(file.find("support_log_test.cpp:"), std::string::npos);
  // The message with its separator and line end is six characters, so it must be the very end of
  // the file.
  EXPECT_EQ(file.substr(file.size() - 6), ": abc\n");
  EXPECT_NE(StdLogText().find("日志路径" + work_.str() + "/logs/Ostrel_" + Today() + ".log\n"),
            std::string::npos);
}

TEST_F(SupportLogTest, ExistingLogPathFolderIsUsedAndReportedOnce) {
  TempDir other;
  ASSERT_TRUE(StartSupportLog(work_.str(), other.str()));
  EXPECT_TRUE(std::filesystem::exists(other / ("logs/Ostrel_" + Today() + ".log")));
  std::string text = StdLogText();
  auto first = text.find("目录已存在");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("目录已存在", first + 1), std::string::npos) << "logs did not exist yet";
  ASSERT_TRUE(StartSupportLog(work_.str(), other.str()));
  // Only what the second start added is searched.
  std::string again = StdLogText().substr(text.size());
  auto second = again.find("目录已存在");
  // If the first search found nothing, second + 1 wraps to 0 and this search fails as well, so the
  // check cannot pass by accident.
  EXPECT_NE(again.find("目录已存在", second + 1), std::string::npos) << "both folders exist now";
}

TEST_F(SupportLogTest, LogPathNamingAPlainFileFailsToOpen) {
  test::WriteFile(work_ / "plain", "x");
  EXPECT_FALSE(StartSupportLog(work_.str(), work_ / "plain"));
  std::string text = StdLogText();
  EXPECT_NE(text.find("目录创建失败"), std::string::npos);
  EXPECT_NE(text.find("Failed to open error log file: "), std::string::npos);
}

}  // namespace
}  // namespace pelmo::log
