// The DNS and proxy buttons, and the proxy step of the automatic check.
#include "app/checks/dns_proxy.hpp"
#include "app/core/app_info.hpp"

namespace pelmo::app {

void AppInfo::dnsClear() const {
  Say(Env->texts->dnsFlush);
  // The outcome goes only to the check record and the tool log.
  (void)DNSFlush(*Env);
  Env->SubmitReport();
}

int AppInfo::ProxyClear() const {
  const int code = DisableProxy(*Env);
  if (code == kProxySwitchedOff) {
    Say(Env->texts->pyDis);
  } else if (code == kProxyNotOn) {
    Say("代理未开启");
  } else {
    Say("代理关闭失败");
  }
  return code;
}

void AppInfo::ProxyClearFunc() const {
  (void)ProxyClear();
  Env->SubmitReport();
}

}  // namespace pelmo::app
