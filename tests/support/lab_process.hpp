// A running pelmo-lab for the tests: its servers on free loopback ports, its
// state in a temporary folder; and a loopback port nobody listens on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {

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

}  // namespace pelmo::test
