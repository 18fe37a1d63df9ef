#include "app/checks/dns_proxy.hpp"

#include <fmt/format.h>

#include "app/checks/run_cmd.hpp"
#include "platform/system_facilities.hpp"

namespace pelmo::app {

bool DNSFlush(const Services& env) {
  auto out = RunCmd(*env.os, "ipconfig", {"/flushdns"});
  if (!out) {
    env.CheckData->Set("DNS_Clear", std::string("未通过"));
    env.log->Error.Print(fmt::format("DNS 缓存清除失败 {}", out.error().text));
    return false;
  }
  env.log->Info.Print(fmt::format("DNS 缓存已清除 \n{}\n ", out.value()));
  env.CheckData->Set("DNS_Clear", std::string("通过"));
  return true;
}

int DisableProxy(const Services& env) {
  // Only the rights this needs: read the switch and write it back. The key is
  // closed when `key` goes out of scope, on every way out.
  auto key = env.os->registry().Open(platform::RegRoot::CurrentUser, kInternetSettingsKey,
                                     platform::kKeyQueryValue | platform::kKeySetValue);
  if (!key) {
    env.log->Error.Print(key.error().text);
    return kProxyOpenFailed;
  }
  auto enabled = key.value()->ReadInteger("ProxyEnable");
  if (!enabled) {
    env.log->Error.Print(enabled.error().text);
    return kProxyReadFailed;
  }
  // Windows reads a missing switch as 0: the proxy is not on, and there is
  // nothing to write.
  const std::uint64_t value = enabled.value().value_or(0);
  if (value == 1) {
    auto written = key.value()->WriteDword("ProxyEnable", 0);
    if (!written) {
      log::StdLog(written.error().text);
      env.log->Error.Print(fmt::format("代理关闭失败{}", written.error().text));
      return kProxyWriteFailed;
    }
    env.log->Info.Print("代理已关闭");
    return kProxySwitchedOff;
  }
  if (value == 0) env.log->Info.Print("代理未开启");
  return kProxyNotOn;
}

}  // namespace pelmo::app
