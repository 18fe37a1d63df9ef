#include "app/checks/support_bundle.hpp"

#include <algorithm>
#include <ctime>
#include <future>

#include <fmt/format.h>

#include "ApiRun/api_run.hpp"
#include "Email/email.hpp"
#include "Requests/requests.hpp"
#include "app/checks/check_api.hpp"
#include "app/checks/system_snapshot.hpp"
#include "base/settings.hpp"
#include "bundle/report_history.hpp"
#include "common/credentials.hpp"
#include "diagnosis/conclude.hpp"
#include "diagnosis/finders.hpp"
#include "diagnosis/machine_network.hpp"
#include "log/support_log.hpp"
#include "net/net_facilities.hpp"
#include "net/server_dates.hpp"
#include "net/targets.hpp"
#include "outbox/outbox.hpp"
#include "outbox/summary.hpp"
#include "platform/local_time.hpp"
#include "platform/system_facilities.hpp"
#include "settings_defaults.hpp"

namespace pelmo::app {
namespace {

// The local date as eight digits, such as 20240305, the form the log file names below use.
std::string DayDigits(std::chrono::system_clock::time_point when) {
  const std::tm tm = platform::LocalTime(std::chrono::system_clock::to_time_t(when));
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The host of a base URL ("https://host:port/path" gives "host").
std::string UrlHost(const std::string& url) {
  const auto scheme = url.find("://");
  std::string authority = url.substr(scheme == std::string::npos ? 0 : scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  authority = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
  return HostPart(authority);
}

// Keeps first-seen order and skips empty names, so a host that several settings share is listed
// once.
void AddUnique(std::vector<std::string>& list, const std::string& item) {
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// The tool-log line of a bundle: Info with its path, or Error with the reason.
void LogOutcome(const Services& env, const Result<std::string>& path) {
  if (env.log == nullptr) return;
  if (path) {
    env.log->Info.Print("诊断包已保存：" + path.value());
  } else {
    env.log->Error.Print("诊断包未能保存：" + path.error().text);
  }
}

}  // namespace

bundle::BundleSources BundleSourcesFor(const Services& env, const ResultCard* card) {
  bundle::BundleSources s;
  const Settings& settings = env.settings;
  s.now = env.Now ? env.Now() : std::chrono::system_clock::now();
  s.desktop_folder = env.home;
  const std::string today = DayDigits(s.now);
  const std::string yesterday = DayDigits(s.now - std::chrono::hours(24));
  const std::string support_folder = log::SupportLogPath();
  for (const auto& day : {today, yesterday}) {
    s.logs.push_back({"tool/" + day + ".log", env.home + "/logs/" + day + ".log"});
    if (!support_folder.empty()) {
      s.logs.push_back({"support/Ostrel_" + day + ".log", support_folder + "/Ostrel_" + day + ".log"});
    }
  }
  if (!env.working_folder.empty()) {
    s.config_path = env.working_folder + "/conf/config.yaml";
    s.email_path = env.working_folder + "/conf/email.yaml";
  }
  if (card != nullptr) {
    s.card = {card->title, card->subtitle, card->rows};
    if (env.verdicts) s.verdicts = *env.verdicts;
  }
  s.reports = bundle::ProcessReports().All();
  for (const auto& host :
       {HostPart(settings.ContentHost), HostPart(settings.ReferenceHost), HostPart(settings.IpWebAddress),
        UrlHost(settings.ApiProduction), UrlHost(settings.ApiStaging), UrlHost(settings.ApiTest),
        UrlHost(settings.FontlibApiProduction)}) {
    AddUnique(s.product_hosts, host);
  }
  // Each product host as its check reaches it: the pages on the GET probe's
  // route, the installer through the environment's proxy, the backend on
  // the reports' route.
  const net::TraceRoute get_route =
      env.net != nullptr ? net::TraceRouteOf(env.net->route) : net::TraceRoute{};
  s.trace_targets = {
      {net::ContentPageUrl(settings), get_route},
      {net::InstallerUrl(settings), {net::TraceRoute::Kind::Environment, {}}},
      {net::ReferenceHomeUrl(settings), get_route},
      {net::IpWebPageUrl(settings), get_route},
      {net::SiteRoot(ReportUrl(settings)), net::TraceRouteOf(Requests::PostRoute), /*any_status=*/true},
  };
  s.trace_ca_file = env.net != nullptr ? env.net->route.CaFile : settings.CaFile;
  if (env.os != nullptr) {
    // Shared with the owner of the facilities when there is one; a caller
    // that owns its own (a test's fakes) keeps them past the bundle.
    s.registry = env.os_owner != nullptr
                     ? std::shared_ptr<platform::Registry>(env.os_owner, &env.os->registry())
                     : std::shared_ptr<platform::Registry>(std::shared_ptr<void>(), &env.os->registry());
    if (auto edition = env.os->host().EditionName()) s.system_name = edition.value();
  }
  s.secrets.values = {settings.SigningKey.reveal(), settings.LoginName.reveal(),
                      settings.LoginPassword.reveal(), ApiRun::Token, Email::Conf().Password};
  // The proxies' credentials: the set proxy, the route's and the variables'.
  for (const std::string& proxy :
       {settings.ProxyUrl, env.net != nullptr ? env.net->route.ProxyUrl : std::string()}) {
    for (auto& item : ProxyCredentials(proxy)) s.secrets.values.push_back(std::move(item));
  }
  for (auto& item : EnvironmentProxyCredentials()) s.secrets.values.push_back(std::move(item));
  if (!env.working_folder.empty()) {
    const outbox::Summary kept = outbox::ListKept(outbox::FolderOf(env.working_folder));
    if (kept.count > 0) {
      s.outbox_headline =
          fmt::format("待发报告 Outbox: {} 份未送达的报告 reports waiting, 最早 oldest {}", kept.count,
                      kept.oldest ? outbox::Rfc3339(*kept.oldest) : std::string("?"));
    }
    for (const auto& r : kept.reports) {
      s.outbox_lines.push_back(fmt::format("{}  first try {}  attempts {}  {} bytes{}", r.name,
                                           r.first_try ? outbox::Rfc3339(*r.first_try) : std::string("?"),
                                           r.attempts, r.size, r.claimed ? "  (being sent)" : ""));
    }
    if (kept.set_aside > 0)
      s.outbox_lines.push_back(fmt::format("aside/: {} files set aside", kept.set_aside));
  }
  s.version = defaults::kVersion;
  s.build_kind = defaults::kBuildKind;
  return s;
}

void SaveSupportBundle(const AppInfo& info, const ResultCard& card) {
  const Services& env = *info.Env;
  // Without a SupportBundle function nothing is written, logged or noted.
  if (!env.SupportBundle) return;
  const Result<std::string> path = env.SupportBundle(card);
  // `env.texts` must be set by this point, while the log and the container may each be null.
  const std::string note =
      path ? env.texts->bundle_saved + path.value() : env.texts->bundle_failed + path.error().text;
  LogOutcome(env, path);
  if (info.Containers != nullptr) info.Containers->SetNote(note);
}

Result<std::string> WriteSupportBundleNow(const Services& env) {
  bundle::BundleSources sources = BundleSourcesFor(env, nullptr);
  // No check ran, so the verdicts come from the bundle's own traces and the
  // machine's own network, looked at beside them (within its own limit).
  std::shared_future<net::MachineNetworkFacts> machine_network;
  if (env.MachineNetwork) machine_network = std::async(std::launch::async, env.MachineNetwork).share();
  sources.diagnose = [machine_network](const std::vector<net::HostTrace>& traces) {
    std::vector<diagnosis::Verdict> findings;
    if (machine_network.valid()) {
      const bool answered = std::any_of(traces.begin(), traces.end(), [](const net::HostTrace& t) {
        return t.connect.state == net::StageState::Passed;
      });
      findings =
          diagnosis::FindMachineNetworkFaults(machine_network.get(), {.product_host_answered = answered});
    }
    diagnosis::Evidence evidence;
    evidence.traces = traces;
    evidence.server_dates = net::ServerDates();
    evidence.now = net::LocalSeconds();
    for (auto& v : diagnosis::FindHostFaults(evidence)) findings.push_back(std::move(v));
    return diagnosis::Conclude(std::move(findings));
  };
  // Taken on a thread of its own under the fact's time limit, which may
  // outlive this call (and the services): it holds the system facilities
  // it uses and nothing else of the caller's.
  std::shared_ptr<platform::SystemFacilities> os =
      env.os_owner != nullptr ? env.os_owner
                              : std::shared_ptr<platform::SystemFacilities>(std::shared_ptr<void>(), env.os);
  sources.system_snapshot = [os] {
    Services alone;
    alone.os = os.get();
    CheckRecord snapshot;
    snapshot.Set("system", SystemInfo(alone));
    return snapshot.ToJson();
  };
  Result<std::string> path = bundle::WriteBundle(sources);
  LogOutcome(env, path);
  return path;
}

Result<std::string> WriteBundleAfterCheck(const Services& env, const ResultCard& card) {
  bundle::BundleSources sources = BundleSourcesFor(env, &card);
  if (env.check_traces) sources.traced = *env.check_traces;
  // The snapshot the check just took, as the record holds it.
  CheckRecord snapshot;
  if (env.CheckData != nullptr) {
    if (const RecordValue* system = env.CheckData->Find("system")) snapshot.Set("system", *system);
  }
  sources.system_snapshot = [json = snapshot.ToJson()] { return json; };
  return bundle::WriteBundle(sources);
}

}  // namespace pelmo::app
