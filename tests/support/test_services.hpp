// Services for tests of the check actions: fake operating-system facilities,
// a fake ICMP echo, the real network client pointed wherever the test wants,
// the tool log on temporary files, instant pauses and a counted report.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/core/services.hpp"
#include "net/net_facilities.hpp"
#include "platform/icmp.hpp"
#include "support/fake_icmp.hpp"
#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {

// Unused loopback ports: connections are refused at once.
inline Settings RefusingSettings() {
  Settings s;
  s.ContentHost = "127.0.0.1:9";
  s.ReferenceHost = "127.0.0.2:9";
  s.IpWebAddress = "127.0.0.1:9";
  s.ApiProduction = "http://127.0.0.1:9";
  return s;
}

struct TestServices {
  explicit TestServices(Settings settings = RefusingSettings(), bool chinese = false) {
    tool_log = log::MakeLoggers(log::OpenLogFile(dir / "tool.log").value(),
                                log::OpenLogFile(dir / "stderr.log").value());
    if (chinese) texts.UseChinese();
    net = net::MakeNetFacilities(settings);
    auto fake = std::make_unique<FakeIcmp>();
    icmp = fake.get();
    net->icmp = std::move(fake);
    env.settings = std::move(settings);
    env.log = tool_log.get();
    env.CheckData = &record;
    env.texts = &texts;
    env.os = &os;
    env.net = net.get();
    env.home = dir / "home/Desktop/Pelmo检测";
    env.CheckApi = [this] {
      ++reports;
      report_records.push_back(record.ToJson());
    };
    env.Pause = [](std::chrono::milliseconds) {};
  }
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  [[nodiscard]] std::string ToolLog() const { return ReadFile(dir / "tool.log"); }

  TempDir dir;
  std::unique_ptr<log::Loggers> tool_log;
  app::CheckRecord record;
  app::Texts texts;
  platform::FakeSystem os;
  std::unique_ptr<net::NetFacilities> net;
  FakeIcmp* icmp = nullptr;
  std::atomic<int> reports{0};
  std::vector<std::string> report_records;
  app::Services env;
};

}  // namespace pelmo::test
