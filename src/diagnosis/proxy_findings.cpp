/*
 * Turns each probed proxy into at most one verdict, worded in both languages and carrying its
 * evidence. FindProxyFaults picks the case for a probe, one of three builders fills in the code,
 * sentences and fix, and the loop then adds the layer, host and facts. A builder's result is
 * therefore incomplete until it has passed through that loop. Nothing is probed and no state is
 * kept here: the verdicts follow from the facts passed in.
 */
#include "diagnosis/proxy_findings.hpp"

#include <fmt/format.h>

namespace pelmo::diagnosis {
namespace {

// The host of "host:port" (an IPv6 literal keeps its brackets).
std::string HostOf(const std::string& host_port) {
  // The last colon is the one before the port, since an IPv6 literal has colons of its own:
  // "[::1]:443" gives "[::1]". A text ending in ']' carries no port and is returned whole; cutting
  // it would leave "[:". Empty text finds no colon and returns before back() is reached.
  const auto colon = host_port.rfind(':');
  if (colon == std::string::npos || host_port.back() == ']') return host_port;
  return host_port.substr(0, colon);
}

std::string Or(const std::string& text, const char* otherwise) { return text.empty() ? otherwise : text; }

// Three states, not two: a switch without a value reads "not set", which the evidence keeps apart
// from "off".
std::string SwitchText(const net::ProxyFacts& facts) {
  if (!facts.setup.switch_on.has_value()) return "not set";
  return *facts.setup.switch_on ? "on" : "off";
}

// put_back is tested first, so a proxy that was restored reads as such whatever switched_off says.
std::string AfterwardsText(const net::ProxyFacts& facts) {
  if (facts.put_back) return "switched off, then back on";
  return facts.switched_off ? "switched off" : "not changed";
}

std::vector<std::pair<std::string, std::string>> Evidence(const net::ProxyFacts& facts,
                                                          const net::ProxyProbe& probe) {
  // These rows are always present, with "-" or "no answer" standing in for a missing value; a
  // CONNECT status of 0 means none was received.
  std::vector<std::pair<std::string, std::string>> out = {
      {"proxy", probe.in_use.proxy},
      {"set in", probe.in_use.sources},
      {"proxy switch", SwitchText(facts)},
      {"bypass list", Or(facts.setup.bypass, "-")},
      {"accepts a connection", probe.accepts ? "yes" : "no: " + probe.connect_error},
      {"CONNECT status", probe.connect_status != 0 ? std::to_string(probe.connect_status) : "-"},
      {"content host through the proxy", probe.content_answers ? "answers" : Or(probe.failure, "no answer")},
      {"content host directly", facts.direct_answers ? "answers" : Or(facts.direct_failure, "no answer")},
      {"proxy switch afterwards", AfterwardsText(facts)},
  };
  // The exception to the fixed rows: no_proxy is listed only when one of its two spellings has a
  // value.
  if (std::string no_proxy = platform::VariableOf(facts.setup, {"no_proxy", "NO_PROXY"}); !no_proxy.empty())
    out.emplace_back("no_proxy", no_proxy);
  return out;
}

Verdict Dead(const net::ProxyFacts& facts, const net::ProxyProbe& probe) {
  const auto& p = probe.in_use;
  Verdict v;
  v.code = "proxy-dead";
  v.sentence_zh =
      fmt::format("之前开启的代理 {}（{}）无法连接：{}。", p.proxy, p.sources, probe.connect_error);
  v.sentence_en = fmt::format("The proxy that was on, {} ({}), accepts no connection: {}.", p.proxy,
                              p.sources, probe.connect_error);
  // The fix depends on who can still act. A proxy from the settings is either already off, or left
  // for the user to switch off; any other comes from the environment, where p.sources is the name
  // of the variable to remove.
  if (p.from_settings && facts.switched_off) {
    v.fix_zh = "工具已将其关闭；如果是加速器或 VPN 设置的代理，请退出该程序";
    v.fix_en = "The tool switched it off; if an accelerator or VPN set it, quit that program";
  } else if (p.from_settings) {
    v.fix_zh = "请在系统设置中关闭代理；如果是加速器或 VPN 设置的代理，请退出该程序";
    v.fix_en =
        "Switch the proxy off in the system settings; if an accelerator or VPN set it, quit that program";
  } else {
    v.fix_zh = fmt::format("请删除环境变量 {}；如果是加速器或 VPN 设置的代理，请退出该程序", p.sources);
    v.fix_en =
        fmt::format("Remove the variable {}; if an accelerator or VPN set it, quit that program", p.sources);
  }
  return v;
}

Verdict Auth(const net::ProxyFacts& facts, const net::ProxyProbe& probe) {
  const auto& p = probe.in_use;
  Verdict v;
  v.code = "proxy-auth";
  v.sentence_zh =
      fmt::format("代理 {}（{}）回复 407：需要登录后才允许连接 {}。", p.proxy, p.sources, facts.content_host);
  v.sentence_en = fmt::format(
      "The proxy {} ({}) answered 407: it wants a login before it lets a connection to {} through.", p.proxy,
      p.sources, facts.content_host);
  v.fix_zh = "请在系统设置中填写代理的登录信息，或询问网络管理员";
  v.fix_en = "Enter the proxy's login in the system settings, or ask the network's administrator";
  return v;
}

// Words the case that OnlyWayOut has established, so it must not be called without that test: the
// sentence asserts that the direct way failed.
Verdict Required(const net::ProxyFacts& facts, const net::ProxyProbe& probe) {
  const auto& p = probe.in_use;
  const std::string direct = Or(facts.direct_failure, "no answer");
  Verdict v;
  v.code = "proxy-required";
  v.sentence_zh = fmt::format(
      "直接连接 {} 失败（{}），经代理 {}（{}）可以访问：该代理是这个网络唯一的出口{}。", facts.content_host,
      direct, p.proxy, p.sources, facts.put_back ? "，工具已把代理开关恢复为开启" : "");
  v.sentence_en = fmt::format(
      "{} does not answer directly ({}) but answers through the proxy {} ({}): that proxy is this network's "
      "only way out{}.",
      facts.content_host, direct, p.proxy, p.sources,
      facts.put_back ? "; the tool switched the proxy back on" : "");
  v.fix_zh = "请保持代理开启";
  v.fix_en = "Keep the proxy on";
  return v;
}

}  // namespace

// direct_probed matters because direct_answers is also false when the direct way was never tried.
// The first two conditions repeat what FindProxyFaults has ruled out by then, so that the function
// also holds when called alone.
bool OnlyWayOut(const net::ProxyFacts& facts, const net::ProxyProbe& probe) {
  return probe.accepts && probe.connect_status != 407 && probe.content_answers && facts.direct_probed &&
         !facts.direct_answers;
}

std::vector<Verdict> FindProxyFaults(const net::ProxyFacts& facts) {
  std::vector<Verdict> out;
  for (const auto& probe : facts.probes) {
    Verdict v;
    // The first match wins: a refused connection, then a 407, then the need for the proxy. A proxy
    // that accepts and answers 200 while the direct way works too matches none and is skipped.
    if (!probe.accepts) {
      v = Dead(facts, probe);
    } else if (probe.connect_status == 407) {
      v = Auth(facts, probe);
    } else if (OnlyWayOut(facts, probe)) {
      v = Required(facts, probe);
    } else {
      continue;
    }
    v.layer = Layer::Proxy;
    // The port is dropped because hosts holds bare names. Without a content host the list stays
    // empty, which a verdict reads as the whole machine.
    if (!facts.content_host.empty()) v.hosts = {HostOf(facts.content_host)};
    v.facts = Evidence(facts, probe);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace pelmo::diagnosis
