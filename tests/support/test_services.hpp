// The Services and window handles of the check actions under test: fake
// operating-system facilities, a fake ICMP echo, the real network client
// pointed wherever the test wants (a running pelmo-lab with UseLab), the tool
// log on temporary files, recorded instant pauses, a counted report and a
// recording output label.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_info.hpp"
#include "app/core/services.hpp"
#include "net/net_facilities.hpp"
#include "platform/icmp.hpp"
#include "support/fake_icmp.hpp"
#include "support/fake_system.hpp"
#include "support/lab_process.hpp"
#include "support/recording_widgets.hpp"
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
    env.Pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    app.OutPut = &label;
    app.Env = &env;
  }
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  // Points the content, reference and address settings and the network
  // client's trusted CA at `lab`.
  void UseLab(const Lab& lab) {
    env.settings.ContentHost = lab.content();
    env.settings.ReferenceHost = lab.reference();
    env.settings.IpWebAddress = lab.ipweb();
    net->route.CaFile = lab.ca_file();
    net->download.ca_file = lab.ca_file();
  }

  [[nodiscard]] std::string ToolLog() const { return ReadFile(dir / "tool.log"); }

  TempDir dir;
  std::unique_ptr<log::Loggers> tool_log;
  app::CheckRecord record;
  app::Texts texts;
  FakeSystem os;
  std::unique_ptr<net::NetFacilities> net;
  FakeIcmp* icmp = nullptr;  // the echo facility in `net` until a test replaces it
  std::atomic<int> reports{0};
  std::vector<std::string> report_records;  // the record at each report
  // The pauses asked for; read them once the actions have ended.
  std::vector<std::chrono::milliseconds> pauses;
  app::Services env;
  RecordingLabel label;
  app::AppInfo app;
};

}  // namespace pelmo::test
