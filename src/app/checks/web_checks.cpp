// The web page checks: the product page by host name (with the reference
// site as a fallback) and by the fixed server address.
#include <fmt/format.h>

#include "app/checks/connection_trace.hpp"
#include "app/core/app_info.hpp"
#include "net/body_limits.hpp"
#include "net/get.hpp"
#include "net/net_facilities.hpp"
#include "net/targets.hpp"

namespace pelmo::app {

void AppInfo::webCheck() const {
  const Services& env = *Env;
  net::NetFacilities& nf = *env.net;
  const auto page = net::GET(nf, net::ContentPageUrl(env.settings), nf.par, nf.headers);
  if (page.Error) {
    Say(fmt::format("pelmo web error {}", page.StatusCode));
    const std::string failed = fmt::format("访问Pelmoweb报错 {}", page.Error->text);
    env.log->Error.Print(failed);
    env.CheckData->Set("cdn_web", failed);
    const auto reference = net::GET(nf, net::ReferenceHomeUrl(env.settings), nf.par, nf.headers);
    env.log->Info.Print(fmt::format("访问baidu 返回内容 \n  {}", net::PageExcerpt(reference.Response)));
    env.CheckData->Set("baidu_web", fmt::format("访问baidu 返回内容 \n  {}", reference.StatusCode));
    Say(fmt::format("baidu page {}", reference.StatusCode));
    TraceFailedStep(env, net::ContentPageUrl(env.settings), net::TraceRouteOf(nf.route), page.Stopped);
  } else if (page.StatusCode == 200) {
    env.log->Info.Print(fmt::format("访问Pelmoweb返回内容 \n  {}", net::PageExcerpt(page.Response)));
    Say(fmt::format("web is {}", net::PageExcerpt(page.Response)));
    env.CheckData->Set("cdn_web", std::string("通过"));
  } else {
    env.CheckData->Set("cdn_web", fmt::format("返回状态 {}", page.StatusCode));
    env.log->Error.Print(fmt::format("访问Pelmoweb返回 {}", page.StatusCode));
    Say(fmt::format("web is {}", page.StatusCode));
    TraceFailedStep(env, net::ContentPageUrl(env.settings), net::TraceRouteOf(nf.route));
  }
  env.SubmitReport();
}

std::string AppInfo::webForIP(std::optional<net::StepEvidence>* stopped) const {
  const Services& env = *Env;
  net::NetFacilities& nf = *env.net;
  const auto page = net::GET(nf, net::IpWebPageUrl(env.settings), nf.par, nf.headers);
  if (stopped != nullptr) *stopped = page.Stopped;
  if (page.Error) {
    env.CheckData->Set("ip_web", fmt::format("通过ip地址访问Pelmoweb报错 {}", page.Error->text));
    Say(fmt::format("get web to ip error {}", page.Error->text));
    return "通过ip地址访问Pelmoweb报错";
  }
  if (page.StatusCode == 200) {
    env.CheckData->Set("ip_web", std::string("通过"));
    Say(fmt::format("get web to ip is {}", page.StatusCode));
    env.SubmitReport();
    return "";
  }
  env.CheckData->Set("ip_web", fmt::format("返回状态 {}", page.StatusCode));
  Say(fmt::format("get web to ip is {}", page.StatusCode));
  return "通过ip地址访问Pelmoweb返回状态非200";
}

void AppInfo::webForIPCheck() const {
  std::optional<net::StepEvidence> stopped;
  if (!webForIP(&stopped).empty()) {
    TraceFailedStep(*Env, net::IpWebPageUrl(Env->settings), net::TraceRouteOf(Env->net->route), stopped);
  }
}

}  // namespace pelmo::app
