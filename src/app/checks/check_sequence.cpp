// The automatic check: every check and repair in a fixed order, one-second
// pauses between the steps, a result card and the report at the end.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/checks/connection_trace.hpp"
#include "app/checks/diagnosis_step.hpp"
#include "app/checks/download.hpp"
#include "app/checks/ping.hpp"
#include "app/checks/support_bundle.hpp"
#include "app/checks/system_snapshot.hpp"
#include "app/core/app_info.hpp"
#include "bundle/report_history.hpp"
#include "diagnosis/conclude.hpp"
#include "diagnosis/finders.hpp"
#include "net/body_limits.hpp"
#include "net/get.hpp"
#include "net/net_facilities.hpp"
#include "net/server_dates.hpp"
#include "net/targets.hpp"

namespace pelmo::app {

namespace {

// The result card's items: the failed ones and the passed ones, and for a
// failed item whose host was traced, the trace's sentence.
struct Tally {
  std::vector<std::string> errs;
  std::vector<std::string> suc;
  std::vector<std::pair<std::string, std::string>> hints;  // item, sentence

  // What the diagnosis reads: the traces, each failed row's host, and
  // whether the product page by name answered (over HTTPS, as the reports
  // go).
  std::vector<net::HostTrace> traces;
  std::vector<std::pair<std::string, std::string>> traced_hosts;  // item, host
  bool page_answered = false;

  void Fail(std::string item, std::string hint) {
    if (!hint.empty()) hints.emplace_back(item, std::move(hint));
    errs.push_back(std::move(item));
  }
  // A failed row whose host is traced.
  void FailTraced(const Services& env, std::string item, const net::TraceTarget& target) {
    const std::size_t before = traces.size();
    std::string hint = TraceFailedStep(env, target, &traces);
    if (traces.size() > before) traced_hosts.emplace_back(item, traces.back().host);
    Fail(std::move(item), std::move(hint));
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
  auto saved = downloadFile(env, net::InstallerUrl(env.settings), net::kInstallerFileName, info.Progress);
  if (!saved) {
    log.Error.Print(saved.error().text);
    record.Set("zk_down", fmt::format("未通过 {}", saved.error().text));
    info.Say(t.down_package_err);
    // The download takes its proxy from the environment.
    tally.FailTraced(env, t.down_package_err,
                     {net::InstallerUrl(env.settings), {net::TraceRoute::Kind::Environment, {}}});
  } else {
    log.Info.Print(log::Join("下载完成", saved.value()));
    record.Set("zk_down", "通过");
    info.Say(t.dp_msg);
    tally.suc.push_back(t.dp_msg);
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
    tally.page_answered = true;
  } else {
    record.Set("cdn_web", fmt::format("返回状态 {}", page.StatusCode));
    log.Error.Print(fmt::format("访问Pelmoweb返回 {}", page.StatusCode));
    info.Say(t.pl_web);
    tally.FailTraced(env, t.pl_web, {net::ContentPageUrl(env.settings), net::TraceRouteOf(env.net->route)});
  }
}

}  // namespace

void AppInfo::Check() const {
  Services& env = *Env;
  Tally tally;

  env.CheckData->Reset();
  net::ClearServerDates();
  const std::size_t reports_before = bundle::ProcessReports().All().size();
  env.CheckData->Set("system", SystemInfo(env));
  Say("开始自动检测网络环境，请稍等。。。");
  PingStep(*this, tally);
  Pause(env);
  InstallerStep(*this, tally);
  Pause(env);
  PageByNameStep(*this, tally);

  // Product web page by address (reports by itself after a 200).
  Pause(env);
  if (std::string failure = webForIP(); failure.empty()) {
    tally.suc.emplace_back("通过IP访问Pelmo网页");
  } else {
    tally.FailTraced(env, failure, {net::IpWebPageUrl(env.settings), net::TraceRouteOf(env.net->route)});
  }

  // DNS cache (reports by itself); gives no item.
  Pause(env);
  dnsClear();

  // Proxy switch.
  Pause(env);
  switch (ProxyClear()) {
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

  Say("检测完成");
  const ResultCard card = ShowResult(tally.errs, tally.suc);
  if (env.win != nullptr) env.win->RefreshContent();
  env.SubmitReport();
  // The diagnosis over what the check learned, before the bundle's line.
  const std::vector<diagnosis::Verdict> verdicts = diagnosis::Conclude(diagnosis::FindHostFaults(
      GatherEvidence(env, std::move(tally.traces), reports_before, tally.page_answered)));
  ShowVerdicts(*this, verdicts, tally.hints, tally.traced_hosts);
  SaveSupportBundle(*this, card);
}

}  // namespace pelmo::app
