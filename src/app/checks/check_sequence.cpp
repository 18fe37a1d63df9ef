// The automatic check: every check and repair in a fixed order, one-second
// pauses between the steps, a result card and the report at the end.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/checks/connection_trace.hpp"
#include "app/checks/diagnosis_step.hpp"
#include "app/checks/download.hpp"
#include "app/checks/ping.hpp"
#include "app/checks/proxy_repair.hpp"
#include "app/checks/support_bundle.hpp"
#include "app/checks/system_snapshot.hpp"
#include "app/core/app_info.hpp"
#include "bundle/report_history.hpp"
#include "diagnosis/conclude.hpp"
#include "diagnosis/finders.hpp"
#include "diagnosis/machine_network.hpp"
#include "diagnosis/proxy_findings.hpp"
#include "net/body_limits.hpp"
#include "net/get.hpp"
#include "net/net_facilities.hpp"
#include "net/server_dates.hpp"
#include "net/targets.hpp"

namespace pelmo::app {

namespace {

// The result card's items: the failed ones and the passed ones, and for a
// failed item whose host is traced, its trace (running beside the later
// steps, or already made from the step's evidence).
struct Tally {
  std::vector<std::string> errs;
  std::vector<std::string> suc;
  std::vector<std::pair<std::string, StepTrace>> traces;  // item, its trace
  // The proxy as it was before the proxy step, and what became of its
  // switch: the evidence of diagnosis::FindProxyFaults.
  net::ProxyFacts proxy;

  // What the diagnosis reads besides the traces: whether the product page
  // by name answered (over HTTPS, as the reports go), and whether anything
  // beyond this machine's gateway answered a step.
  bool page_answered = false;
  bool something_answered = false;

  void Fail(std::string item, StepTrace trace) {
    traces.emplace_back(item, std::move(trace));
    errs.push_back(std::move(item));
  }

  // The traces once joined: each traced item's sentence, the traces
  // themselves and each traced item's host.
  struct Joined {
    std::vector<std::pair<std::string, std::string>> hints;  // item, sentence
    std::vector<net::HostTrace> traces;
    std::vector<std::pair<std::string, std::string>> hosts;  // item, host
  };

  // Joins the traces in step order (each writes its tool-log line now, after
  // every step's own lines).
  Joined JoinTraces() {
    Joined joined;
    for (auto& [item, trace] : traces) {
      const std::size_t before = joined.traces.size();
      if (std::string hint = trace.Join(&joined.traces); !hint.empty())
        joined.hints.emplace_back(item, std::move(hint));
      if (joined.traces.size() > before) joined.hosts.emplace_back(item, joined.traces.back().host);
    }
    traces.clear();
    return joined;
  }
};

void Pause(const Services& env) { env.Sleep(std::chrono::seconds(1)); }

// Content server, and the reference site only when it does not answer.
void PingStep(const AppInfo& info, Tally& tally) {
  const Services& env = *info.Env;
  const Texts& t = *env.texts;
  const log::Loggers& log = *env.log;
  CheckRecord& record = *env.CheckData;
  const std::string content = net::ContentHostName(env.settings);
  if (PING(env, content)) {
    log.Info.Print(content + " ping 通过");
    record.Set("pl_ping", "通过");
    info.Say(t.pl_suc_msg);
    tally.suc.push_back(t.pl_suc_msg);
    tally.something_answered = true;
    return;
  }
  log.Error.Print(content + " ping 失败");
  record.Set("pl_ping", "未通过");
  info.Say(t.pl_fd_msg);
  tally.errs.push_back(t.pl_fd_msg);
  Pause(env);
  if (PING(env, net::ReferenceHostName(env.settings))) {
    log.Info.Print("ping 百度 通过");
    record.Set("bd_ping", "通过");
    info.Say(t.p_bd_msg);
    tally.suc.push_back(t.p_bd_msg);
    tally.something_answered = true;
  } else {
    log.Error.Print("ping 百度 失败");
    record.Set("bd_ping", "未通过");
    info.Say(t.p_bd_msg);
    tally.errs.push_back(t.p_bd_msg);
  }
}

// The installer download.
void InstallerStep(const AppInfo& info, Tally& tally) {
  const Services& env = *info.Env;
  const Texts& t = *env.texts;
  const log::Loggers& log = *env.log;
  CheckRecord& record = *env.CheckData;
  std::optional<net::StepEvidence> stopped;
  auto saved =
      downloadFile(env, net::InstallerUrl(env.settings), net::kInstallerFileName, info.Progress, &stopped);
  if (!saved) {
    log.Error.Print(saved.error().text);
    record.Set("zk_down", fmt::format("未通过 {}", saved.error().text));
    info.Say(t.down_package_err);
    // The download takes its proxy from the environment.
    tally.Fail(
        t.down_package_err,
        StepTrace(env, {net::InstallerUrl(env.settings), {net::TraceRoute::Kind::Environment, {}}}, stopped));
  } else {
    log.Info.Print(log::Join("下载完成", saved.value()));
    record.Set("zk_down", "通过");
    info.Say(t.dp_msg);
    tally.suc.push_back(t.dp_msg);
    tally.something_answered = true;
  }
}

// The product web page by host name: only the status code is judged.
void PageByNameStep(const AppInfo& info, Tally& tally) {
  const Services& env = *info.Env;
  const Texts& t = *env.texts;
  const log::Loggers& log = *env.log;
  CheckRecord& record = *env.CheckData;
  net::ResponseInfo page =
      net::GET(*env.net, net::ContentPageUrl(env.settings), env.net->par, env.net->headers);
  if (page.StatusCode == 200) {
    log.Info.Print(fmt::format("访问Pelmoweb返回内容 \n  {}", net::PageExcerpt(page.Response)));
    record.Set("cdn_web", "通过");
    info.Say(t.pl_web_suc);
    tally.suc.push_back(t.pl_web_suc);
    tally.something_answered = true;
    tally.page_answered = true;
  } else {
    record.Set("cdn_web", fmt::format("返回状态 {}", page.StatusCode));
    log.Error.Print(fmt::format("访问Pelmoweb返回 {}", page.StatusCode));
    info.Say(t.pl_web);
    tally.Fail(
        t.pl_web,
        StepTrace(env, {net::ContentPageUrl(env.settings), net::TraceRouteOf(env.net->route)}, page.Stopped));
  }
}

// The check's reports and traces belong to it alone: its start forgets those
// of an earlier check, its end stops later reports from taking its short-cut.
class CheckScope {
 public:
  explicit CheckScope(Services& env) : env_(env) {
    env_.check_traces->clear();
    *env_.check_reports = {.in_check = true, .backend_unreachable = false};
  }
  ~CheckScope() { *env_.check_reports = {}; }
  CheckScope(const CheckScope&) = delete;
  CheckScope& operator=(const CheckScope&) = delete;

 private:
  Services& env_;
};

}  // namespace

void AppInfo::Check() const {
  Services& env = *Env;
  const CheckScope scope(env);
  Tally tally;

  env.CheckData->Reset();
  net::ClearServerDates();
  const std::size_t reports_before = bundle::ProcessReports().All().size();
  env.CheckData->Set("system", SystemInfo(env));
  Say("开始自动检测网络环境，请稍等。。。");
  // The machine's own network is looked at beside the steps; the future
  // owns its thread and is joined before the diagnosis (or on any way out).
  std::future<net::MachineNetworkFacts> machine_network;
  if (env.MachineNetwork) machine_network = std::async(std::launch::async, env.MachineNetwork);
  PingStep(*this, tally);
  Pause(env);
  InstallerStep(*this, tally);
  Pause(env);
  PageByNameStep(*this, tally);

  // Product web page by address (reports by itself after a 200).
  Pause(env);
  std::optional<net::StepEvidence> ip_stopped;
  if (std::string failure = webForIP(&ip_stopped); failure.empty()) {
    tally.suc.emplace_back("通过IP访问Pelmo网页");
    tally.something_answered = true;
  } else {
    tally.Fail(failure, StepTrace(env, {net::IpWebPageUrl(env.settings), net::TraceRouteOf(env.net->route)},
                                  ip_stopped));
  }

  // DNS cache (reports by itself); gives no item.
  Pause(env);
  dnsClear();

  // Proxy switch, once the proxy as it was has been probed.
  Pause(env);
  tally.proxy = ProbeProxyAsItWas(env);
  const int proxy_code = ProxyClear();
  NoteProxyClear(tally.proxy, proxy_code);
  switch (proxy_code) {
    case 200:
      tally.suc.emplace_back("代理已关闭");
      break;
    case 0:
      tally.suc.emplace_back("代理未开启");
      break;
    default:
      tally.errs.emplace_back("关闭代理");
      break;
  }

  // Product processes; gives no item.
  Pause(env);
  pidCheck();

  // Disk space: one failed item however many drives warned.
  Pause(env);
  if (diskCheck().empty()) {
    tally.suc.emplace_back("磁盘检测");
  } else {
    tally.errs.emplace_back("有磁盘空间不足1G");
  }

  // .NET version.
  Pause(env);
  if (std::string version = dotNetCheck(); !version.empty()) {
    tally.suc.push_back(fmt::format(".NET版本 {}", version));
  } else {
    tally.errs.emplace_back("未获取到.NET版本");
  }

  // The only way out is switched back on; the card keeps what the proxy
  // step did.
  PutBackRequiredProxy(env, tally.proxy);

  // Every trace is in before the card is shown.
  Tally::Joined joined = tally.JoinTraces();
  Say("检测完成");
  const ResultCard card = ShowResult(tally.errs, tally.suc);
  if (env.win != nullptr) env.win->RefreshContent();
  env.SubmitReport();

  // The diagnosis over what the check learned, before the bundle's line:
  // the machine's own network, the product hosts and the proxy as it was.
  std::vector<diagnosis::Verdict> findings;
  if (machine_network.valid()) {
    findings = diagnosis::FindMachineNetworkFaults(machine_network.get(),
                                                   {.product_host_answered = tally.something_answered});
  }
  for (auto& v : diagnosis::FindHostFaults(
           GatherEvidence(env, std::move(joined.traces), reports_before, tally.page_answered))) {
    findings.push_back(std::move(v));
  }
  for (auto& v : diagnosis::FindProxyFaults(tally.proxy)) findings.push_back(std::move(v));
  ShowVerdicts(*this, diagnosis::Conclude(std::move(findings)), joined.hints, joined.hosts);
  SaveSupportBundle(*this, card);
}

}  // namespace pelmo::app
