/*
 * Fills a NetworkReport section by section: text, headline lines, gaps and timings. GatherNetwork
 * runs the connection traces first under their own limit, then puts the adapter, DNS server,
 * registry, WinHTTP and hosts-file lookups through Gatherer::Fact, which applies a limit, records
 * the time and turns a failure or timeout into a gap, so the later sections still get written. The
 * sections append to one shared text, and their short form goes to the headline. Proxy values from
 * the Internet settings and the environment go through the credential remover before they reach
 * either.
 */
#include "bundle/network_text.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "bundle/time_limit.hpp"
#include "common/credentials.hpp"
#include "net/hosts_lines.hpp"
#include "net/trace_text.hpp"
#include "platform/network_facts.hpp"
#include "platform/process_env.hpp"
#include "platform/system_facilities.hpp"

namespace pelmo::bundle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// An empty list gives "-", so a label in the text is still followed by something; {"a", "b"} gives
// "a, b".
std::string JoinList(const std::vector<std::string>& items) {
  if (items.empty()) return "-";
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// A proxy setting without credentials: one proxy, or "scheme=proxy" parts
// apart by ";", each proxy a value of its own.
std::string ProxiesWithoutCredentials(const std::string& value) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    // A trailing ";" leaves `start` equal to the length; substr then gives an empty last part
    // instead of throwing, and the output keeps the ";".
    const std::size_t end = value.find(';', start);
    const std::string part = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t eq = part.find('=');
    const std::size_t sep = part.find("://");
    if (eq != std::string::npos && (sep == std::string::npos || eq < sep)) {
      out += part.substr(0, eq + 1) + ProxyWithoutCredentials(part.substr(eq + 1));
    } else {
      out += ProxyWithoutCredentials(part);
    }
    if (end == std::string::npos) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

// The user's Internet settings as lines, and whether the proxy switch is on.
struct InternetSettings {
  std::vector<std::string> lines;
  std::optional<bool> proxy_on;
  std::string proxy_server;
};

Result<InternetSettings> ReadInternetSettings(platform::Registry* registry) {
  auto key = registry->Open(platform::RegRoot::CurrentUser, kInternetSettings, platform::kKeyRead);
  // A key that cannot be opened fails the whole fact; trouble with a single value below still
  // returns the other lines.
  if (!key) return key.error();
  InternetSettings out;
  auto enabled = key.value()->ReadInteger("ProxyEnable");
  if (!enabled) {
    out.lines.push_back("ProxyEnable: " + enabled.error().text);
  } else if (!enabled.value()) {
    // An absent value is a successful read with nothing in it: `proxy_on` stays empty, which the
    // proxy headline shows apart from "off".
    out.lines.emplace_back("ProxyEnable: (none)");
  } else {
    out.proxy_on = *enabled.value() != 0;
    out.lines.push_back(fmt::format("ProxyEnable: {}", *enabled.value()));
  }
  for (const char* name : {"ProxyServer", "ProxyOverride", "AutoConfigURL"}) {
    auto text = key.value()->ReadText(name);
    const std::string shown = text ? ProxiesWithoutCredentials(text.value()) : "(none)";
    out.lines.push_back(fmt::format("{}: {}", name, shown));
    // Keeps the cleaned text, not the raw value, because GatherNetwork copies it into the
    // headline.
    if (text && std::string_view(name) == "ProxyServer") out.proxy_server = shown;
  }
  return out;
}

// The summary's line about the traces: each host with a failing stage and
// why, or that every host passed.
std::string TraceHeadline(const std::vector<net::HostTrace>& traces) {
  std::vector<std::string> failing;
  for (const auto& t : traces) {
    if (t.FirstProblem() == nullptr) continue;
    const std::string zh = net::TraceReason(t, net::TraceLanguage::Chinese);
    // Traces that give the same Chinese text are listed once, under the first of them.
    if (std::find(failing.begin(), failing.end(), zh) != failing.end()) continue;
    failing.push_back(zh);
    failing.push_back(fmt::format("{} [{}]: {}", t.host, net::FailingStageName(t),
                                  net::TraceReason(t, net::TraceLanguage::English)));
  }
  if (failing.empty()) {
    return fmt::format("连接诊断 Trace: {} 个地址各阶段正常 every stage passed for all {} addresses",
                       traces.size(), traces.size());
  }
  std::string out = "连接诊断 Trace: ";
  // `failing` holds pairs, Chinese at even places and English at odd ones, hence the step of 2:
  // two entries make four strings and read "en0 / zh0 | en1 / zh1".
  for (std::size_t i = 0; i < failing.size(); i += 2) {
    out += (i == 0 ? "" : " | ") + failing[i + 1] + " / " + failing[i];
  }
  return out;
}

// Runs one fact at a time and writes its outcome into the report. It holds references only, so the
// report and the limit function must outlive it.
class Gatherer {
 public:
  Gatherer(NetworkReport& report, const std::function<std::chrono::milliseconds()>& limit)
      : report_(report), limit_(limit) {}

  // Runs `work` under the limit; nullopt (and a gap) when it failed or hung.
  template <class T>
  std::optional<T> Fact(const std::string& what, std::function<Result<T>()> work) {
    const auto started = Clock::now();
    // Asked anew for each fact, since the answer may shrink as time is used up; kept in a local so
    // the gap names the limit that was applied.
    const std::chrono::milliseconds limit = limit_();
    auto got = WithinLimit<Result<T>>(limit, std::move(work));
    // Recorded before the outcome is looked at, so a fact that failed or ran out of time has its
    // duration too.
    report_.took_ms.emplace_back(
        what, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    // There are two layers: an empty `got` means no answer in time, while a Result inside it that
    // is not ok means the work answered with an error.
    if (!got) {
      report_.gaps.push_back({what, fmt::format("no answer within {} ms", limit.count())});
      return std::nullopt;
    }
    if (!got->ok()) {
      report_.gaps.push_back({what, got->error().text});
      return std::nullopt;
    }
    return std::move(*got).value();
  }

 private:
  NetworkReport& report_;
  const std::function<std::chrono::milliseconds()>& limit_;
};

}  // namespace

std::vector<std::string> HostsLinesNaming(const std::string& hosts_file,
                                          const std::vector<std::string>& hosts) {
  return net::HostsLinesNaming(hosts_file, hosts);
}

NetworkReport GatherNetwork(const BundleSources& sources,
                            const std::function<std::chrono::milliseconds()>& fact_limit,
                            std::chrono::milliseconds trace_limit) {
  NetworkReport report;
  Gatherer gather(report, fact_limit);
  // An alias, so each append below lands in the returned report.
  std::string& text = report.text;

  if (!sources.trace_targets.empty()) {
    const auto started = Clock::now();
    net::TraceOptions options = net::DefaultTraceOptions(sources.trace_ca_file);
    // A zero or negative limit becomes 1 ms.
    options.limit = std::max(trace_limit, std::chrono::milliseconds(1));
    // A target the check already traced keeps that trace; the others are
    // traced now, together.
    std::vector<net::HostTrace> traces(sources.trace_targets.size());
    std::vector<net::TraceTarget> untraced;
    std::vector<std::size_t> untraced_at;
    for (std::size_t i = 0; i < sources.trace_targets.size(); ++i) {
      const auto& target = sources.trace_targets[i];
      const auto known =
          std::find_if(sources.traced.begin(), sources.traced.end(),
                       [&](const net::TracedTarget& t) { return net::SameTarget(t.target, target); });
      if (known != sources.traced.end()) {
        traces[i] = known->trace;
      } else {
        // Remembers where the new trace has to go. With targets A, B, C and B already traced,
        // `untraced` is {A, C} and `untraced_at` is {0, 2}, so the second fresh trace lands in
        // slot 2.
        untraced.push_back(target);
        untraced_at.push_back(i);
      }
    }
    if (!untraced.empty()) {
      std::vector<net::HostTrace> fresh = net::TraceHosts(untraced, options);
      // Needs the results in the order of `untraced`, and no more of them than targets given.
      for (std::size_t k = 0; k < fresh.size(); ++k) traces[untraced_at[k]] = std::move(fresh[k]);
    }
    // Traces do not go through Gatherer::Fact, so their time is entered here, and a failing host
    // shows in the headline, not in `gaps`.
    report.took_ms.emplace_back(
        "connection traces",
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    text += "== 连接诊断 Connection traces ==\n";
    for (std::size_t i = 0; i < traces.size(); ++i) {
      text += sources.trace_targets[i].url + "\n" + net::TraceBlock(traces[i]) + "\n";
    }
    report.headline.push_back(TraceHeadline(traces));
    // Moved last, because the blocks and the headline above still read `traces`.
    report.traces = std::move(traces);
    text += "\n";
  }

  text += "== 网卡 Adapters ==\n";
  std::vector<std::string> up_names, gateways, dns;
  if (auto adapters = gather.Fact<std::vector<platform::AdapterFacts>>(
          "adapters", [] { return platform::ListAdapterFacts(); })) {
    for (const auto& a : *adapters) {
      text +=
          fmt::format("{} [{}]\n  addresses: {}\n  gateways: {}\n  dns: {}\n", a.name, a.up ? "up" : "down",
                      JoinList(a.addresses), JoinList(a.gateways), JoinList(a.dns_servers));
      // The headline takes just the first address of an adapter that is up; the full list is in
      // the text.
      if (a.up) up_names.push_back(a.name + (a.addresses.empty() ? "" : " " + a.addresses.front()));
      for (const auto& g : a.gateways) gateways.push_back(g);
      // DNS servers of an adapter that is down stay in the text but out of the headline.
      if (a.up) {
        for (const auto& d : a.dns_servers) dns.push_back(d);
      }
    }
  } else {
    text += "(unknown)\n";
  }
  if (auto servers = gather.Fact<std::vector<std::string>>("dns servers",
                                                           [] { return platform::MachineDnsServers(); })) {
    if (!servers->empty()) text += "machine dns: " + JoinList(*servers) + "\n";
    // These may repeat servers already listed by an adapter; the next loop drops the repeats.
    for (const auto& s : *servers) dns.push_back(s);
  }
  // Drops repeats but keeps first-seen order, which sorting would lose: A, B, A, C becomes A, B,
  // C.
  std::vector<std::string> distinct_dns;
  for (const auto& d : dns) {
    if (std::find(distinct_dns.begin(), distinct_dns.end(), d) == distinct_dns.end())
      distinct_dns.push_back(d);
  }
  dns = std::move(distinct_dns);
  report.headline.push_back(
      fmt::format("网络 Network: {} 个网卡已连接 adapters up ({}); 网关 gateway {}; DNS {}", up_names.size(),
                  JoinList(up_names), JoinList(gateways), JoinList(dns)));

  text += "\n== 代理 Proxy ==\n";
  std::string proxy_line = "代理 Proxy: ";
  // Without a registry the settings are skipped altogether, with no gap and no "unknown".
  if (sources.registry != nullptr) {
    // The lambda holds its own copy of the registry pointer, so the registry lives as long as the
    // work does.
    if (auto settings = gather.Fact<InternetSettings>("internet settings", [registry = sources.registry] {
          return ReadInternetSettings(registry.get());
        })) {
      text += "Internet settings (current user):\n";
      for (const auto& line : settings->lines) text += "  " + line + "\n";
      // Three states: empty is not set, true is on, false is off.
      if (!settings->proxy_on.has_value()) {
        proxy_line += "开关未设置 switch not set";
      } else if (*settings->proxy_on) {
        proxy_line += "开 on, " + (settings->proxy_server.empty() ? "-" : settings->proxy_server);
      } else {
        proxy_line += "关 off";
      }
    } else {
      text += "Internet settings: (unknown)\n";
      proxy_line += "未知 unknown";
    }
  }
  // On failure neither the text nor the headline mentions WinHTTP; the gap alone tells of it.
  if (auto winhttp =
          gather.Fact<std::string>("winhttp proxy", [] { return platform::WinHttpDefaultProxy(); })) {
    text += "WinHTTP default proxy: " + *winhttp + "\n";
    proxy_line += "; WinHTTP " + *winhttp;
  }
  std::vector<std::string> env_proxies;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    // A variable set to an empty string counts as not set.
    if (auto value = platform::GetEnv(name); value && !value->empty()) {
      env_proxies.push_back(std::string(name) + "=" + ProxyWithoutCredentials(*value));
    }
  }
  text += "environment: " + JoinList(env_proxies) + "\n";
  if (!env_proxies.empty()) proxy_line += "; env " + JoinList(env_proxies);
  report.headline.push_back(proxy_line);

  text += "\n== 待发报告 Outbox ==\n";
  for (const auto& line : sources.outbox_lines) text += "  " + line + "\n";
  if (sources.outbox_lines.empty()) text += "  (none)\n";
  if (!sources.outbox_headline.empty()) report.headline.push_back(sources.outbox_headline);

  text += "\n== hosts ==\n";
  const std::string hosts_path = platform::HostsFilePath();
  text += "file: " + hosts_path + "\n";
  // Copied so that the work below owns its inputs and does not refer back to `sources`.
  const std::vector<std::string> product_hosts = sources.product_hosts;
  if (auto lines = gather.Fact<std::vector<std::string>>(
          "hosts file", [hosts_path, product_hosts]() -> Result<std::vector<std::string>> {
            return net::ReadHostsLinesNaming(hosts_path, product_hosts);
          })) {
    text += fmt::format("lines naming a product host ({}):\n", JoinList(product_hosts));
    for (const auto& line : *lines) text += "  " + line + "\n";
    if (lines->empty()) text += "  (none)\n";
    // The headline speaks of hosts only when the file was read; otherwise the text says
    // "(unknown)" and the gap holds the reason.
    report.headline.push_back(lines->empty()
                                  ? std::string("hosts: 无产品域名 no line names a product host")
                                  : "hosts: " + std::to_string(lines->size()) +
                                        " 行指向产品域名 lines name a product host: " + JoinList(*lines));
  } else {
    text += "(unknown)\n";
  }
  return report;
}

}  // namespace pelmo::bundle
