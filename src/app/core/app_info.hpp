// AppInfo: the handles every check action works on, and the check actions as
// its operations. Each action runs to its end on the window's event task.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/services.hpp"
#include "app/core/widgets.hpp"
#include "net/step_evidence.hpp"

namespace pelmo::app {

struct AppInfo {
  std::vector<std::string> ErrorCards;  // always empty; nothing reads it
  OutputLabel* OutPut = nullptr;        // the output label
  ColorText* CoutPut = nullptr;         // the coloured text; nothing changes it
  ResultView* Containers = nullptr;     // the right-hand view
  // The facilities the actions use (settings, logs, record, OS, network).
  // Not one of the window's handles: it is carried here so that an action
  // stays an operation on AppInfo without further arguments.
  Services* Env = nullptr;
  // The download's progress under the output label; null shows nothing. Not
  // one of the window's four handles either: an addition for the downloads.
  DownloadProgress* Progress = nullptr;

  // Sets the output label's text and refreshes it.
  void Say(const std::string& text) const;

  // Ping (app/checks/ping_check.cpp)
  void pingCheck() const;
  // Web pages (app/checks/web_checks.cpp)
  void webCheck() const;
  // `stopped`, when given, receives what the page's GET learnt when it
  // stopped at the name lookup or before it was connected.
  [[nodiscard]] std::string webForIP(std::optional<net::StepEvidence>* stopped = nullptr) const;
  void webForIPCheck() const;
  // Installer download (app/checks/down_check.cpp)
  void downCheck() const;
  // DNS flush and proxy switch-off (app/checks/dns_proxy_check.cpp)
  void dnsClear() const;
  int ProxyClear() const;  // the proxy status code
  void ProxyClearFunc() const;
  // Product processes (app/checks/pid_check.cpp)
  void pidCheck() const;
  // Disk space (app/checks/disk_check.cpp)
  [[nodiscard]] std::vector<std::string> diskCheck() const;
  void diskCheckfuc() const;
  // .NET version (app/checks/dotnet_check.cpp)
  [[nodiscard]] std::string dotNetCheck() const;
  void dotNetCheckFunc() const;
  // Automatic check (app/checks/check_sequence.cpp)
  void Check() const;
  // Result card (app/checks/show_result.cpp)
  ResultCard ShowResult(const std::vector<std::string>& items, const std::vector<std::string>& suc) const;
};

// "YYYY年MM月DD日HH点MM分SS秒" in local time: the result card's subtitle.
std::string CardSubtitle(std::chrono::system_clock::time_point when);

}  // namespace pelmo::app
