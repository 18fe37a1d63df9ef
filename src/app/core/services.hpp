// What the check actions work with besides the window handles: the settings,
// the tool log, the check record, the interface texts and the operating-system
// and network facilities. The composition root (app/startup) fills one of
// these with the real implementations; tests fill it with fakes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/check_record.hpp"
#include "app/core/texts.hpp"
#include "app/core/widgets.hpp"
#include "base/settings.hpp"
#include "common/result.hpp"
#include "diagnosis/verdict.hpp"
#include "log/logger.hpp"
#include "net/machine_network_facts.hpp"
#include "net/proxy_probe.hpp"
#include "net/trace.hpp"

namespace pelmo::platform {
struct SystemFacilities;  // platform/system_facilities.hpp
}
namespace pelmo::net {
struct NetFacilities;  // net/net_facilities.hpp
}
namespace pelmo::outbox {
class Outbox;  // outbox/outbox.hpp
class Sender;  // outbox/sender.hpp
}  // namespace pelmo::outbox

namespace pelmo::app {

class WindowHandle;

struct Services {
  Settings settings;
  log::Loggers* log = nullptr;       // the tool log (Info and Error are used)
  CheckRecord* CheckData = nullptr;  // the check record
  const Texts* texts = nullptr;      // the interface texts in the chosen language
  platform::SystemFacilities* os = nullptr;
  // The owner of `os` when the program shares it (null in tests that own
  // their fakes): a fact that may run past its caller's return holds it.
  std::shared_ptr<platform::SystemFacilities> os_owner;
  net::NetFacilities* net = nullptr;
  std::string home;             // "%v/Desktop/Pelmo检测"
  std::string working_folder;   // the process's working folder (conf/ is in it)
  WindowHandle* win = nullptr;  // may be null (no window in --run mode)
  // Reports whose first try was not delivered are kept here (null keeps
  // nothing); in the window the sender passes over them after every
  // delivered report (null: no later pass).
  outbox::Outbox* outbox = nullptr;
  outbox::Sender* outbox_sender = nullptr;
  // Uploads the check record (the report). Empty means "send nothing".
  std::function<void()> CheckApi;
  // Writes the support bundle after an automatic check, given its card, and
  // gives the bundle's path. Empty means "write none".
  std::function<Result<std::string>(const ResultCard& card)> SupportBundle;
  // Traces the connection to a host after a step that failed, within its
  // own time limit. Empty means "trace nothing".
  std::function<net::HostTrace(const net::TraceTarget& target)> Trace;
  // Probes the proxies `setup` has on, and `url` directly, within its own
  // time limit (net::ProbeProxies). Empty means "probe nothing".
  std::function<net::ProxyFacts(const platform::ProxySetup& setup, const std::string& url)> ProbeProxies;
  // Gathers the machine's own network facts (adapters, gateway, DNS servers,
  // names, sign-in page), blocking for at most their limit (4.5 s; about
  // 0.6 s on a healthy network). Empty means "gather none".
  std::function<net::MachineNetworkFacts()> MachineNetwork;
  // Whether the last report was not delivered and its host already traced:
  // a backend that stays away is traced once, not after every report.
  std::shared_ptr<std::atomic<bool>> report_traced = std::make_shared<std::atomic<bool>>(false);
  // The traces the running automatic check made, in the order they were
  // joined: the support bundle after it traces only the other hosts. Read
  // and written on the event task only.
  std::shared_ptr<std::vector<net::TracedTarget>> check_traces =
      std::make_shared<std::vector<net::TracedTarget>>();
  // The reports of one automatic check: while `in_check` holds, a report
  // whose POST could not connect to the backend sets `backend_unreachable`,
  // and the later reports of that check go straight to the outbox. Read and
  // written on the event task only.
  struct CheckReports {
    bool in_check = false;
    bool backend_unreachable = false;
  };
  std::shared_ptr<CheckReports> check_reports = std::make_shared<CheckReports>();
  // The verdicts of the last automatic check, for its bundle.
  std::shared_ptr<std::vector<diagnosis::Verdict>> verdicts =
      std::make_shared<std::vector<diagnosis::Verdict>>();
  // Sleeps on the event task; tests make it instant.
  std::function<void(std::chrono::milliseconds)> Pause;
  // The wall clock, replaceable in tests (result card subtitle).
  std::function<std::chrono::system_clock::time_point()> Now = [] {
    return std::chrono::system_clock::now();
  };

  void SubmitReport() const {
    if (CheckApi) CheckApi();
  }
  void Sleep(std::chrono::milliseconds d) const {
    if (Pause) Pause(d);
  }
};

}  // namespace pelmo::app
