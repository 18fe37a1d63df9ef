#include "app/checks/proxy_repair.hpp"

#include <fmt/format.h>

#include "app/checks/dns_proxy.hpp"
#include "diagnosis/proxy_findings.hpp"
#include "net/targets.hpp"
#include "platform/system_facilities.hpp"

namespace pelmo::app {
namespace {

std::string ProbeLine(const net::ProxyFacts& facts) {
  std::string line = "代理检测 proxy probe:";
  for (const auto& p : facts.probes) {
    line += fmt::format(" {} ({}): ", p.in_use.proxy, p.in_use.sources);
    if (!p.accepts) {
      line += "no connection, " + p.connect_error + ";";
      continue;
    }
    line += p.connect_status != 0 ? fmt::format("CONNECT {}, ", p.connect_status) : std::string();
    line += p.content_answers ? "content host answers;" : "content host: " + p.failure + ";";
  }
  line += " direct: " + (facts.direct_answers ? std::string("content host answers") : facts.direct_failure);
  return line;
}

}  // namespace

net::ProxyFacts ProbeProxyAsItWas(const Services& env) {
  platform::ProxySetup setup = platform::ReadProxySetup(env.os->registry());
  const std::string url = net::ContentPageUrl(env.settings);
  if (!env.ProbeProxies) {
    net::ProxyFacts facts;
    facts.setup = std::move(setup);
    return facts;
  }
  net::ProxyFacts facts = env.ProbeProxies(setup, url);
  if (!facts.probes.empty()) env.log->Info.Print(ProbeLine(facts));
  return facts;
}

void NoteProxyClear(net::ProxyFacts& facts, int code) { facts.switched_off = code == kProxySwitchedOff; }

void PutBackRequiredProxy(const Services& env, net::ProxyFacts& facts) {
  if (!facts.switched_off) return;
  const net::ProxyProbe* required = nullptr;
  for (const auto& probe : facts.probes) {
    if (probe.in_use.from_settings && diagnosis::OnlyWayOut(facts, probe)) required = &probe;
  }
  if (required == nullptr) return;
  auto key =
      env.os->registry().Open(platform::RegRoot::CurrentUser, kInternetSettingsKey, platform::kKeySetValue);
  Status written = key ? key.value()->WriteDword("ProxyEnable", 1) : Status(key.error());
  if (!written) {
    env.log->Error.Print(fmt::format("代理恢复开启失败{}", written.error().text));
    return;
  }
  facts.put_back = true;
  env.log->Info.Print(fmt::format(
      "代理已恢复开启 {}: 直连 {} 失败，经此代理可以访问 proxy switched back on, the only way out",
      required->in_use.proxy, facts.content_host));
}

}  // namespace pelmo::app
