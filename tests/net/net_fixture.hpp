// Shared pieces of the network tests: a temporary folder, a running
// pelmo-lab, a recording output label and a Services bundle for the checks.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/app_info.hpp"
#include "app/core/services.hpp"
#include "log/logger.hpp"
#include "net/net_facilities.hpp"
#include "support/fake_icmp.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::testing {

using test::ReadFile;
using test::TempDir;

// One pelmo-lab process on free ports, stopped (and reaped) on destruction.
class Lab {
 public:
  // `extra_args` go to pelmo-lab after the ports and the installer size.
  explicit Lab(unsigned long long installer_size = 1024 * 1024,
               const std::vector<std::string>& extra_args = {});
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] const std::string& content() const { return content_; }      // host:port
  [[nodiscard]] const std::string& reference() const { return reference_; }  // host:port
  [[nodiscard]] const std::string& ipweb() const { return ipweb_; }          // host:port
  [[nodiscard]] std::string ca_file() const { return dir_.str() + "/ca.pem"; }
  [[nodiscard]] std::string state_dir() const { return dir_.str(); }
  // The lab's HTTP proxy ("http://127.0.0.1:PORT") and the first lines of
  // the requests it got so far.
  [[nodiscard]] const std::string& proxy_url() const { return proxy_url_; }
  [[nodiscard]] std::vector<std::string> ProxyRequests() const;
  // KEY=VALUE entries that point the tool at this lab (the servers' settings,
  // the backend base URLs and SSL_CERT_FILE).
  [[nodiscard]] std::vector<std::string> ToolEnv() const;
  // Replaces the misbehaviour switches (web-control.json).
  void Switch(const nlohmann::json& switches) const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string content_, reference_, ipweb_, proxy_url_;
};

// A loopback port on which nothing listens.
int ClosedPort();

// The output label of the tests: remembers every text set on it.
class RecordingLabel final : public app::OutputLabel {
 public:
  void SetText(const std::string& text) override { text_ = text; }
  void Refresh() override { shown.push_back(text_); }
  [[nodiscard]] std::string Text() const override { return text_; }
  std::vector<std::string> shown;  // the text at each refresh

 private:
  std::string text_;
};

using test::FakeIcmp;

// The Services and AppInfo of one check, with a tool log in a temp folder.
class CheckBench {
 public:
  CheckBench();
  app::AppInfo& app() { return app_; }
  app::Services& env() { return env_; }
  net::NetFacilities& net() { return *net_; }
  app::CheckRecord& record() { return record_; }
  RecordingLabel& label() { return label_; }
  [[nodiscard]] int reports() const { return *reports_; }
  [[nodiscard]] std::string ToolLog() const;
  [[nodiscard]] const TempDir& dir() const { return dir_; }
  // Points the content, reference and address settings at `lab`.
  void UseLab(const Lab& lab);

 private:
  TempDir dir_;
  std::unique_ptr<net::NetFacilities> net_;
  std::unique_ptr<log::Loggers> loggers_;
  app::CheckRecord record_;
  app::Texts texts_;
  RecordingLabel label_;
  std::shared_ptr<int> reports_ = std::make_shared<int>(0);
  app::Services env_;
  app::AppInfo app_;
};

}  // namespace pelmo::testing
