// The automatic check: every check and repair in a fixed order, one-second
// pauses between the steps, a result card and the report at the end.
#include <chrono>

#include <fmt/format.h>

#include "app/checks/download.hpp"
#include "app/checks/ping.hpp"
#include "app/checks/system_snapshot.hpp"
#include "app/core/app_info.hpp"
#include "net/body_limits.hpp"
#include "net/get.hpp"
#include "net/net_facilities.hpp"
#include "net/targets.hpp"

namespace pelmo::app {

void AppInfo::Check() const {
  Services& env = *Env;
  const Texts& t = *env.texts;
  const log::Loggers& log = *env.log;
  CheckRecord& record = *env.CheckData;
  auto pause = [&env] { env.Sleep(std::chrono::seconds(1)); };

  std::vector<std::string> errsTag;
  std::vector<std::string> sucTag;

  record.Reset();
  record.Set("system", SystemInfo(env));
  Say("开始自动检测网络环境，请稍等。。。");

  // Content server, and the reference site only when it does not answer.
  const std::string content = net::ContentHostName(env.settings);
  if (PING(env, content)) {
    log.Info.Print(content + " ping 通过");
    record.Set("pl_ping", "通过");
    Say(t.pl_suc_msg);
    sucTag.push_back(t.pl_suc_msg);
  } else {
    log.Error.Print(content + " ping 失败");
    record.Set("pl_ping", "未通过");
    Say(t.pl_fd_msg);
    errsTag.push_back(t.pl_fd_msg);
    pause();
    if (PING(env, net::ReferenceHostName(env.settings))) {
      log.Info.Print("ping 百度 通过");
      record.Set("bd_ping", "通过");
      Say(t.p_bd_msg);
      sucTag.push_back(t.p_bd_msg);
    } else {
      log.Error.Print("ping 百度 失败");
      record.Set("bd_ping", "未通过");
      Say(t.p_bd_msg);
      errsTag.push_back(t.p_bd_msg);
    }
  }

  // Installer.
  pause();
  auto saved = downloadFile(env, net::InstallerUrl(env.settings), net::kInstallerFileName, Progress);
  if (!saved) {
    log.Error.Print(saved.error().text);
    record.Set("zk_down", fmt::format("未通过 {}", saved.error().text));
    Say(t.down_package_err);
    errsTag.push_back(t.down_package_err);
  } else {
    log.Info.Print(log::Join("下载完成", saved.value()));
    record.Set("zk_down", "通过");
    Say(t.dp_msg);
    sucTag.push_back(t.dp_msg);
  }

  // Product web page by host name: only the status code is judged.
  pause();
  net::ResponseInfo page = net::GET(*env.net, net::ContentPageUrl(env.settings), env.net->par, env.net->headers);
  if (page.StatusCode == 200) {
    log.Info.Print(fmt::format("访问Pelmoweb返回内容 \n  {}", net::PageExcerpt(page.Response)));
    record.Set("cdn_web", "通过");
    Say(t.pl_web_suc);
    sucTag.push_back(t.pl_web_suc);
  } else {
    record.Set("cdn_web", fmt::format("返回状态 {}", page.StatusCode));
    log.Error.Print(fmt::format("访问Pelmoweb返回 {}", page.StatusCode));
    Say(t.pl_web);
    errsTag.push_back(t.pl_web);
  }

  // Product web page by address (reports by itself after a 200).
  pause();
  if (std::string failure = webForIP(); failure.empty()) {
    sucTag.emplace_back("通过IP访问Pelmo网页");
  } else {
    errsTag.push_back(failure);
  }

  // DNS cache (reports by itself); gives no item.
  pause();
  dnsClear();

  // Proxy switch.
  pause();
  switch (ProxyClear()) {
    case 200: sucTag.emplace_back("代理已关闭"); break;
    case 0: sucTag.emplace_back("代理未开启"); break;
    default: errsTag.emplace_back("关闭代理"); break;
  }

  // Product processes; gives no item.
  pause();
  pidCheck();

  // Disk space: one failed item however many drives warned.
  pause();
  if (diskCheck().empty()) {
    sucTag.emplace_back("磁盘检测");
  } else {
    errsTag.emplace_back("有磁盘空间不足1G");
  }

  // .NET version.
  pause();
  if (std::string version = dotNetCheck(); !version.empty()) {
    sucTag.push_back(fmt::format(".NET版本 {}", version));
  } else {
    errsTag.emplace_back("未获取到.NET版本");
  }

  Say("检测完成");
  (void)ShowResult(errsTag, sucTag);
  if (env.win != nullptr) env.win->RefreshContent();
  env.SubmitReport();
}

}  // namespace pelmo::app
