// --bundle whatever the logs hold: four logs of 3 MiB, dense with URLs,
// are redacted well within the bundle's 20 s bound (no network waits here:
// every product host is a closed port on loopback).
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "e2e/tool_process.hpp"
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"

namespace pelmo {
namespace {

namespace fs = std::filesystem;

// The day of `when` in local time as eight digits, such as 20270103, for the log file names; they
// fit the buffer with its closing null.
std::string DayDigits(std::time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

void WriteUrlDenseLog(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::string line;
  // 3u << 20 is 3,145,728 bytes. The size is added after each line is written, so the file ends
  // with the whole line that reaches the limit. `line` is declared outside the loop because the
  // loop's step reads its size.
  for (std::size_t written = 0, n = 0; written < (3u << 20); written += line.size(), ++n) {
    // Two URLs a line, the first with a host that cycles from cdn0 to cdn96, so the log repeats 97
    // such hosts instead of one.
    line = "Info: 2027/01/03 03:15:05 check.cpp:10: GET http://cdn" + std::to_string(n % 97) +
           ".example.com/p?q=1 from https://ref.example.com/x 200\n";
    out << line;
  }
}

TEST(BundleBounds, FourUrlDenseLogsAreBundledWithinTheBound) {
  test::TempDir work;
  const std::time_t now = std::time(nullptr);
  // Two days, each with a log in two folders, make the four files; both names derive from the one
  // reading of the clock above.
  for (const std::string& day : {DayDigits(now), DayDigits(now - 24 * 3600)}) {
    WriteUrlDenseLog(work.path() / "Desktop" / "Pelmo检测" / "logs" / (day + ".log"));
    WriteUrlDenseLog(work.path() / "logs" / ("Ostrel_" + day + ".log"));
  }
  const std::string closed = "127.0.0.1:" + std::to_string(test::ClosedPort());
  const std::map<std::string, std::string> env = {
      {"PELMO_CONTENT_HOST", closed},
      {"PELMO_REFERENCE_HOST", closed},
      {"PELMO_IP_WEB_ADDRESS", closed},
      {"PELMO_API_PRODUCTION", "http://" + closed},
      {"PELMO_SIGNING_KEY", "bundle-bounds-key"},
  };
  // A steady clock, so a change of the system time during the run cannot distort the measure,
  // which includes starting the tool.
  const auto started = std::chrono::steady_clock::now();
  const test::ToolRun run = test::RunTool(work.str(), work.str(), env, {"--bundle"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Printed before the bound is checked, so the time shows in a passing run too.
  std::printf("--bundle with four 3 MiB URL-dense logs: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, std::chrono::seconds(20)) << "past the bundle's own bound";
}

}  // namespace
}  // namespace pelmo
