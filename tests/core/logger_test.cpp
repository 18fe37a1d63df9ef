#include "log/logger.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelmo::log {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(LogLine, HasPrefixDateTimeSourceAndOneLineFeed) {
  auto when = std::chrono::system_clock::now();
  std::string line = FormatLine("Info: ", when, "/src/app/startup.cpp", 42, "设置自定义字体 3.ttf");
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(R"(Info: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} startup\.cpp:42: 设置自定义字体 3\.ttf\n)")))
      << line;
  // A formatted message that already ends in a line feed gets no second one.
  EXPECT_EQ(FormatLine("ERROR: ", when, "a.cpp", 1, "IP can not reach:x\n").find("\n\n"), std::string::npos);
  EXPECT_EQ(FormatLine("ERROR: ", when, "C:\\b\\a.cpp", 7, "").substr(27), "a.cpp:7: \n");
}

TEST(Loggers, WriteEachLineToFileAndStandardErrorAndAppend) {
  TempDir dir;
  const std::string path = dir / "20240228.log";
  test::WriteFile(path, "earlier line\n");
  auto file = OpenLogFile(path);
  auto err = OpenLogFile(dir / "stderr.txt");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(err.ok());
  auto loggers = MakeLoggers(file.value(), err.value());
  loggers->Info.Print("abc");
  loggers->Error.Print(Join("通过接口提交日志失败", 0));
  const int line = __LINE__ - 1;

  std::string in_file = ReadFile(path);
  EXPECT_EQ(in_file.rfind("earlier line\n", 0), 0U) << "existing log must be appended to";
  EXPECT_EQ(in_file.substr(13), ReadFile(dir / "stderr.txt"));
  EXPECT_TRUE(std::regex_search(
      in_file,
      std::regex(R"(^Info: [0-9/]{10} [0-9:]{8} logger_test\.cpp:\d+: abc\n)", std::regex::multiline)));
  EXPECT_NE(in_file.find("logger_test.cpp:" + std::to_string(line) + ": 通过接口提交日志失败 0\n"),
            std::string::npos);
}

TEST(Loggers, OpenFailsForMissingFolder) {
  TempDir dir;
  auto file = OpenLogFile(dir / "missing/x.log");
  ASSERT_FALSE(file.ok());
  EXPECT_NE(file.error().text.find("No such file or directory"), std::string::npos);
}

TEST(StdLog, DateTimeAndMessage) {
  TempDir dir;
  auto target = OpenLogFile(dir / "err.txt");
  ASSERT_TRUE(target.ok());
  SetStdLogTarget(target.value());
  StdLog("创建配置文件");
  SetStdLogTarget(nullptr);
  EXPECT_TRUE(std::regex_match(ReadFile(dir / "err.txt"),
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 创建配置文件\n)")));
}

}  // namespace
}  // namespace pelmo::log
