// The real binary's start-up wiring: three starts in an empty working folder
// (what each prints, logs and leaves on disk), and the interface language
// chosen by the custom font file.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/tool_process.hpp"
#include "support/lab_process.hpp"

namespace pelmo {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::ReadFile;
using test::RunTool;
using test::TempDir;
using test::ToolRun;

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The messages of the standard error log's lines ("YYYY/MM/DD hh:mm:ss msg"),
// in order; the tool log's copies (which start with their prefix) are left out.
std::vector<std::string> StdLogMessages(const std::string& err) {
  static const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
  std::vector<std::string> out;
  for (const auto& l : Lines(err)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) out.push_back(m[1]);
  }
  return out;
}

// Every file and folder under `root`, relative, except the caught output.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (rel != ".stdout" && rel != ".stderr") out.insert(rel);
  }
  return out;
}

constexpr const char* kEmptyMailFile =
    "host: \"\"\nport: 0\nusername: \"\"\npassword: \"\"\nfrom: \"\"\nalias: \"\"\n"
    "ErrorAlertGroup:\n  to: \"\"\n  cc: \"\"\nApiTestGroup:\n  to: \"\"\n  cc: \"\"\n";

TEST(ToolStartup, ThreeStartsInAnEmptyWorkingFolder) {
  TempDir work;
  TempDir home;
  const std::string wd = fs::canonical(work.path()).string();
  const std::string day = Today();
  const std::string support_log = wd + "/logs/Ostrel_" + day + ".log";
  const std::string tool_log = home.str() + "/Desktop/Pelmo检测/logs/" + day + ".log";
  // The .NET button: no network, no report, one fixed label.
  const std::string label = ".NET 版本获取失败";
  auto start = [&] { return RunTool(wd, home.str(), {}, {"--run", "dotnet"}); };

  // First start: the mail file cannot be created (no "conf" yet); the main
  // configuration creates the folder and its file.
  ToolRun first = start();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "open " + wd + "/conf/email.yaml: No such file or directory\n" + label + "\n");
  EXPECT_EQ(
      StdLogMessages(first.err),
      (std::vector<std::string>{"邮件配置获取失败", "创建配置文件",
                                "获取配置文件失败使用默认配置，如自定义配置请修改" + wd + "/conf/config.yaml",
                                "日志路径" + support_log}));
  EXPECT_EQ(Tree(wd),
            (std::set<std::string>{"conf", "conf/config.yaml", "logs", "logs/Ostrel_" + day + ".log"}));
  const std::string config = ReadFile(wd + "/conf/config.yaml");
  EXPECT_EQ(config.rfind("listen: :9992\n", 0), 0U) << config;
  EXPECT_NE(config.find("\nLogPath: \"\"\n"), std::string::npos) << config;
  EXPECT_TRUE(fs::exists(tool_log));

  // Second start: the mail file is created now, still reported as not loaded;
  // the main configuration is read; the support log folder exists.
  ToolRun second = start();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "创建配置文件\n" + label + "\n");
  EXPECT_EQ(StdLogMessages(second.err),
            (std::vector<std::string>{"邮件配置获取失败", "日志路径" + support_log, "目录已存在"}));
  EXPECT_EQ(Tree(wd), (std::set<std::string>{"conf", "conf/config.yaml", "conf/email.yaml", "logs",
                                             "logs/Ostrel_" + day + ".log"}));
  EXPECT_EQ(ReadFile(wd + "/conf/email.yaml"), kEmptyMailFile);
  EXPECT_EQ(ReadFile(wd + "/conf/config.yaml"), config) << "never rewritten";

  // Third start: both files read, nothing created.
  ToolRun third = start();
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.out, label + "\n");
  EXPECT_EQ(StdLogMessages(third.err), (std::vector<std::string>{"日志路径" + support_log, "目录已存在"}));
  EXPECT_EQ(ReadFile(wd + "/conf/email.yaml"), kEmptyMailFile);
  EXPECT_EQ(ReadFile(wd + "/conf/config.yaml"), config);

  // Each start appended its lines to the same tool log of the day.
  const std::string log = ReadFile(tool_log);
  std::size_t starts = 0;
  for (std::size_t at = log.find("请将字体放在"); at != std::string::npos;
       at = log.find("请将字体放在", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 3U) << log;
}

// The DNS button's label is an interface text; its report goes to a closed
// port and the reachability probe after it to loopback, so the run is quick.
TEST(ToolLanguage, CustomFontFileSwitchesLabelsToChinese) {
  TempDir fonts;
  fs::create_directories(fonts.path() / "Fonts");
  test::WriteFile(fonts.path() / "Fonts/msyh.ttf", "");  // a system font the walk finds
  const std::map<std::string, std::string> env = {
      {"windir", fonts.str()},
      {"PELMO_API_PRODUCTION", "http://127.0.0.1:" + std::to_string(test::ClosedPort())},
      {"PELMO_REFERENCE_HOST", "127.0.0.1"}};
  struct Case {
    bool custom_font;
    std::string label;
    std::string font_line;
  };
  for (const Case& c :
       {Case{false, "dns flush", "PELMO_FONT"}, Case{true, "清除dns缓存", "设置自定义字体 3.ttf"}}) {
    SCOPED_TRACE(c.custom_font ? "with 3.ttf" : "without 3.ttf");
    TempDir work;
    TempDir home;
    if (c.custom_font) test::WriteFile(work.path() / "3.ttf", "");
    ToolRun run = RunTool(work.str(), home.str(), env, {"--run", "dns"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = Lines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.label), lines.end()) << run.out;
    // The system font was found in both runs; only the custom font switches the language.
    EXPECT_NE(run.err.find(": PELMO_FONT\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.font_line), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pelmo
