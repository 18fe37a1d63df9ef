// A check-action fixture on the fake machine: the test services (support/
// test_services.hpp) under the names the system tests use, the standard error
// log captured, and the tool log read back line by line.
#pragma once

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/logger.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {

class SystemFixture : public ::testing::Test {
 protected:
  SystemFixture() { log::SetStdLogTarget(log::OpenLogFile(dir / "stdlog").value()); }
  ~SystemFixture() override { log::SetStdLogTarget(nullptr); }

  // The messages of the tool log lines with `prefix` ("Info", "ERROR"), in
  // order; only single-line messages.
  [[nodiscard]] std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(dir / "tool.log"));
    std::string line;
    const std::regex shape("^" + prefix + R"(: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^ :]+:\d+: (.*)$)");
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_match(line, m, shape)) out.push_back(m[1]);
    }
    return out;
  }
  [[nodiscard]] std::string LogText() const { return ReadFile(dir / "tool.log"); }
  [[nodiscard]] std::string StdLogText() const { return ReadFile(dir / "stdlog"); }

  TestServices services{Settings{}};
  const TempDir& dir = services.dir;
  FakeSystem* const os = &services.os;
  app::CheckRecord& record = services.record;
  app::Texts& texts = services.texts;
  app::Services& env = services.env;
  RecordingLabel& label = services.label;
  app::AppInfo& app = services.app;
  std::atomic<int>& reports = services.reports;
  std::vector<std::chrono::milliseconds>& pauses = services.pauses;
};

}  // namespace pelmo::test
