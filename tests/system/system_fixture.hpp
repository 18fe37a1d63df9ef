// A check-action fixture on the fake machine: a recording output label, the
// tool log in a temp file (its standard-error copy in another), the standard
// error log captured, a counting report hook and instant pauses.
#pragma once

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/app_info.hpp"
#include "app/core/check_record.hpp"
#include "app/core/services.hpp"
#include "app/core/texts.hpp"
#include "log/logger.hpp"
#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {

class RecordingLabel final : public app::OutputLabel {
 public:
  void SetText(const std::string& text) override { text_ = text; }
  void Refresh() override { shown.push_back(text_); }
  [[nodiscard]] std::string Text() const override { return text_; }
  std::vector<std::string> shown;  // the text at each refresh

 private:
  std::string text_;
};

class SystemFixture : public ::testing::Test {
 protected:
  SystemFixture() {
    auto file = log::OpenLogFile(dir / "tool.log");
    auto err = log::OpenLogFile(dir / "tool.stderr");
    auto stdlog = log::OpenLogFile(dir / "stdlog");
    loggers = log::MakeLoggers(file.value(), err.value());
    log::SetStdLogTarget(stdlog.value());
    env.log = loggers.get();
    env.CheckData = &record;
    env.texts = &texts;
    env.os = os.get();
    env.CheckApi = [this] { ++reports; };
    env.Pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    app.OutPut = &label;
    app.Env = &env;
  }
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

  TempDir dir;
  std::unique_ptr<platform::FakeSystem> os = std::make_unique<platform::FakeSystem>();
  std::unique_ptr<log::Loggers> loggers;
  app::CheckRecord record;
  app::Texts texts;
  app::Services env;
  RecordingLabel label;
  app::AppInfo app;
  int reports = 0;
  std::vector<std::chrono::milliseconds> pauses;
};

}  // namespace pelmo::test
