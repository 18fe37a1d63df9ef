#include "net/proxy_probe.hpp"

#include <algorithm>
#include <string_view>

#include "net/trace.hpp"
#include "net/url_parts.hpp"

namespace pelmo::net {
namespace {

constexpr char kSettings[] = "Internet settings";

// The server of the Internet settings for https: "https=" in a per-scheme
// list, else "http=", else a value without any scheme names.
std::string SettingsServer(const std::string& server) {
  if (server.find('=') == std::string::npos) return server;
  std::string http;
  std::size_t at = 0;
  while (at <= server.size()) {
    std::size_t end = server.find(';', at);
    if (end == std::string::npos) end = server.size();
    const std::string_view entry(server.data() + at, end - at);
    at = end + 1;
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view scheme = entry.substr(0, eq);
    if (scheme == "https") return std::string(entry.substr(eq + 1));
    if (scheme == "http") http = std::string(entry.substr(eq + 1));
  }
  return http;
}

}  // namespace

std::vector<ProxyInUse> ProxiesInUse(const platform::ProxySetup& setup) {
  std::vector<ProxyInUse> out;
  const auto add = [&out](const std::string& source, const std::string& url, bool from_settings) {
    if (url.empty()) return;
    const std::string host_port = ProxyHostPort(url);
    for (auto& known : out) {
      if (known.proxy == host_port) {
        if (known.sources.find(source) == std::string::npos) known.sources += ", " + source;
        known.from_settings = known.from_settings || from_settings;
        return;
      }
    }
    out.push_back({source, from_settings, url, host_port});
  };
  if (setup.switch_on.value_or(false)) add(kSettings, SettingsServer(setup.server), true);
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"}) {
    add(name, platform::VariableOf(setup, {name}), false);
  }
  return out;
}

ProxyFacts ProbeProxies(const platform::ProxySetup& setup, const std::string& url,
                        const ProxyProbeOptions& options) {
  ProxyFacts facts;
  facts.setup = setup;
  if (const auto parts = ParseUrl(url, 0)) facts.content_host = HostPort(parts->host, parts->port);
  const std::vector<ProxyInUse> in_use = ProxiesInUse(setup);
  if (in_use.empty()) return facts;

  // The direct probe first, then one through each proxy; all on one multi
  // handle, so together they end within the limit.
  std::vector<TraceTarget> targets;
  targets.push_back({url, {TraceRoute::Kind::Direct, {}}, true});
  for (const auto& proxy : in_use) targets.push_back({url, {TraceRoute::Kind::Proxy, proxy.url}, true});
  TraceOptions trace;
  trace.limit = std::max(options.limit, std::chrono::milliseconds(1));
  trace.ca_file = options.ca_file;
  const std::vector<HostTrace> traces = TraceHosts(targets, trace);

  const auto failure = [](const HostTrace& t) {
    const Stage* problem = t.FirstProblem();
    return problem == nullptr ? std::string() : problem->reason;
  };
  facts.direct_probed = true;
  facts.direct_answers = traces[0].http.state == StageState::Passed;
  facts.direct_failure = facts.direct_answers ? std::string() : failure(traces[0]);
  for (std::size_t i = 0; i < in_use.size(); ++i) {
    const HostTrace& t = traces[i + 1];
    ProxyProbe probe;
    probe.in_use = in_use[i];
    probe.accepts = t.connect.state == StageState::Passed;
    probe.connect_error = probe.accepts ? std::string() : failure(t);
    // Without a tunnel (a proxy given for plain HTTP only) its refusal is
    // the answer itself.
    probe.connect_status = t.proxy_status != 0 ? t.proxy_status : (t.status == 407 ? 407 : 0);
    probe.content_answers = t.http.state == StageState::Passed && t.status != 407;
    probe.failure = probe.content_answers ? std::string() : failure(t);
    facts.probes.push_back(std::move(probe));
  }
  return facts;
}

}  // namespace pelmo::net
