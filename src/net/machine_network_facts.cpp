/*
 * Gathers what can be learnt about the machine's network within one time limit: adapters, name
 * lookups, a plain-HTTP probe, echoes, direct DNS questions and connection attempts.
 * GatherMachineNetworkFacts starts the name lookups first, since the echo beyond the gateway and
 * the connection probes wait for their addresses, and then runs the other slow checks side by side
 * on threads. Each thread writes to a part of the result that is its own, so there is no lock, and
 * all are joined before the result is returned. A check that fails leaves an error text or an
 * empty entry and does not stop the others. The options carry replaceable functions for the system
 * calls; DefaultMachineNetworkOptions fills in some of them from the settings.
 */
#include "net/machine_network_facts.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <thread>

#include <curl/curl.h>

#include "net/address_kind.hpp"
#include "net/address_lookup.hpp"
#include "net/curl_handles.hpp"
#include "net/hosts_lines.hpp"
#include "net/server_dates.hpp"
#include "net/url_parts.hpp"
#include "platform/name_lookup.hpp"

namespace pelmo::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxProbeBody = 512;
constexpr int kEchoCount = 3;
constexpr std::chrono::milliseconds kEchoInterval{250};
constexpr std::size_t kMaxDnsServers = 3;
constexpr int kSmallSegment = 1200;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7f.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Makes a new echo object for each run, so the gateway run and the one beyond it, which overlap in
// time, share none. The counts are copied even when the run reports an error; `ran` is set only
// without one.
EchoFacts RunEcho(const std::function<std::unique_ptr<platform::IcmpEcho>()>& make, const std::string& target,
                  std::chrono::milliseconds wait) {
  EchoFacts out;
  out.target = target;
  std::unique_ptr<platform::IcmpEcho> echo = make();
  if (!echo) {
    out.error = "no echo facility";
    return out;
  }
  platform::EchoParams params;
  params.count = kEchoCount;
  params.interval = kEchoInterval;
  // The last echo leaves after two intervals, so it still has the whole of `wait` for its reply:
  // with a wait of 1000 ms the limit is 2 * 250 + 1000 = 1500 ms.
  params.limit = kEchoInterval * (kEchoCount - 1) + wait;
  const platform::EchoOutcome outcome = echo->Run(target, params);
  out.sent = outcome.stats.sent;
  out.received = outcome.stats.received;
  if (outcome.error) {
    out.error = outcome.error->text;
  } else {
    out.ran = true;
  }
  return out;
}

// Claims every byte even when it keeps only some, because curl aborts a transfer whose callback
// returns less than it was given. With 500 bytes kept, a piece of 100 adds 12 and still returns
// 100.
size_t KeepBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (body->size() < kMaxProbeBody) body->append(data, std::min(n, kMaxProbeBody - body->size()));
  return n;
}

// The probe: one GET of a plain-HTTP URL, straight to the server (no proxy,
// no redirect followed, no cookies, no body), within `limit`.
PortalProbeFacts ProbePortal(const std::string& url, const std::string& expected,
                             std::chrono::milliseconds limit) {
  PortalProbeFacts out;
  out.url = url;
  out.expected = expected;
  EnsureCurlGlobal();
  const CurlEasy easy;
  if (easy.get() == nullptr) {
    out.error = "curl_easy_init failed";
    return out;
  }
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string, unlike leaving the option unset, also turns off the proxies that curl would
  // take from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // The probe runs on a thread of its own, where curl must not use signals for its timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out.body);
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A body cut at kMaxProbeBody still ends the transfer normally (the
  // callback takes every byte); any other failure leaves no answer unless a
  // status line came.
  if (status > 0) {
    out.answered = true;
    out.status = status;
    char* location = nullptr;
    // With redirects not followed, this is the address curl would have gone to next. The pointer
    // belongs to the handle, so the text is copied while `easy` still lives.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
      out.location = location;
  }
  // An error can stand beside an answer, for example when the time runs out after the status line
  // but before the end of the body.
  if (code != CURLE_OK) out.error = curl_easy_strerror(code);
  return out;
}

// Keeps the order of first appearance, which matters to the callers: only the first few DNS
// servers are asked, and the first looked-up host becomes the echo target.
void AddUnique(std::vector<std::string>& list, const std::string& value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The host of `url` with an IPv6 literal's brackets taken off.
std::string UrlHost(const std::string& url) {
  std::string host = HostOfUrl(url);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// The names whose addresses say nothing about the network: literals and
// the loopback names of every system.
bool NeedsNoLookup(const std::string& host) {
  // The length test demands something before the suffix: "a.localhost" has 11 characters and
  // matches, the bare ".localhost" has 10 and does not.
  const std::string name = Lower(host);
  return IsAddressLiteral(name) || name == "localhost" ||
         (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0);
}

std::optional<Endpoint> EndpointOf(const std::string& url) {
  const auto parts = ParseUrl(url, 0);
  if (!parts || parts->host.empty() || parts->port <= 0) return std::nullopt;
  Endpoint out;
  out.host = parts->host;
  out.port = parts->port;
  out.https = parts->scheme == "https";
  return out;
}

// The first address of each family in `addresses`, loopback and
// unspecified ones left out.
std::pair<std::string, std::string> FirstOfEachFamily(const std::vector<std::string>& addresses) {
  std::string v6, v4;
  for (const auto& a : addresses) {
    const AddressKind kind = ClassifyAddress(a);
    if (kind == AddressKind::Invalid || kind == AddressKind::Loopback || kind == AddressKind::Unspecified)
      continue;
    std::string& slot = a.find(':') != std::string::npos ? v6 : v4;
    if (slot.empty()) slot = a;
  }
  return {v6, v4};
}

}  // namespace

// Duplicates are judged by host and port alone, so the first URL added for a pair also decides
// whether it is treated as HTTPS. URLs that give no usable host and port are dropped silently.
std::vector<Endpoint> ProductEndpoints(const Settings& settings) {
  std::vector<Endpoint> out;
  const auto add = [&out](const std::string& url) {
    const auto e = EndpointOf(url);
    if (!e) return;
    for (const auto& known : out) {
      if (known.host == e->host && known.port == e->port) return;
    }
    out.push_back(*e);
  };
  add("https://" + settings.ContentHost + "/");
  add("https://" + settings.ReferenceHost + "/");
  add("http://" + settings.IpWebAddress + "/");
  for (const auto* url :
       {&settings.ApiTest, &settings.ApiStaging, &settings.ApiProduction, &settings.FontlibApiTest,
        &settings.FontlibApiStaging, &settings.FontlibApiProduction})
    add(*url);
  return out;
}

// The spelling of these hosts has to agree with that of ProductEndpoints:
// GatherMachineNetworkFacts pairs an endpoint with its lookup by exact comparison and skips a
// named endpoint that finds none.
std::vector<std::string> ProductHosts(const Settings& settings) {
  std::vector<std::string> out;
  AddUnique(out, HostPart(settings.ContentHost));
  AddUnique(out, HostPart(settings.ReferenceHost));
  AddUnique(out, HostPart(settings.IpWebAddress));
  for (const auto* url :
       {&settings.ApiTest, &settings.ApiStaging, &settings.ApiProduction, &settings.FontlibApiTest,
        &settings.FontlibApiStaging, &settings.FontlibApiProduction})
    AddUnique(out, UrlHost(*url));
  return out;
}

// The resolver, the adapter list and the machine's DNS servers are not set here; where they are
// empty, GatherMachineNetworkFacts calls the platform's own functions. The echo and DNS functions
// have no such fallback, and without them those checks are left out.
MachineNetworkOptions DefaultMachineNetworkOptions(const Settings& settings) {
  MachineNetworkOptions options;
  options.hosts = ProductHosts(settings);
  options.endpoints = ProductEndpoints(settings);
  options.ca_file = settings.CaFile;
  options.hosts_file = platform::HostsFilePath();
  options.portal_url = settings.PortalProbeUrl;
  options.portal_answer = settings.PortalProbeAnswer;
  options.make_echo = [] { return platform::MakeIcmpEcho(); };
  options.ask_dns = &AskDnsServer;
  return options;
}

MachineNetworkFacts GatherMachineNetworkFacts(const MachineNetworkOptions& options) {
  // One fixed point in time for all the steps; later waits are cut to what is left of it and do
  // not add up.
  const auto deadline = Clock::now() + options.limit;
  MachineNetworkFacts facts;
  facts.product_on_this_machine =
      !options.hosts.empty() &&
      std::all_of(options.hosts.begin(), options.hosts.end(), [](const std::string& h) {
        return ClassifyAddress(h) == AddressKind::Loopback || (NeedsNoLookup(h) && !IsAddressLiteral(h));
      });

  // The names first: their resolver threads run while the rest is gathered.
  auto resolve = options.resolve ? options.resolve
                                 : [](const std::string& host) { return platform::LookUpAddresses(host); };
  // Grows in step with facts.names, so one index serves both. Skipping a host has to skip it in
  // both lists, or the later code would give a name the addresses of another.
  std::vector<std::optional<AddressLookup>> lookups;
  for (const auto& host : options.hosts) {
    if (host.empty() || NeedsNoLookup(host)) continue;
    NameFacts& name = facts.names.emplace_back();
    name.host = host;
    lookups.emplace_back(std::in_place, host, resolve);
  }

  // The probe, on a thread joined below; curl's own limit bounds it.
  const auto probe_limit =
      std::max(options.limit - std::chrono::milliseconds(200), std::chrono::milliseconds(100));
  // Declared after `facts`, so that if an exception leaves this function, the jthread's destructor
  // joins while the object the thread writes to still exists.
  std::jthread probe;
  if (!options.portal_url.empty()) {
    probe = std::jthread([&facts, &options, probe_limit] {
      facts.portal = ProbePortal(options.portal_url, options.portal_answer, probe_limit);
    });
  }

  auto adapters = options.list_adapters ? options.list_adapters() : platform::ListAdapterFacts();
  if (adapters) {
    facts.adapters = std::move(adapters).value();
  } else {
    facts.adapters_error = adapters.error().text;
  }
  auto machine_dns =
      options.machine_dns_servers ? options.machine_dns_servers() : platform::MachineDnsServers();
  if (machine_dns) {
    // The machine-wide servers come before those of the adapters, and so are the first to be asked
    // below.
    for (const auto& s : machine_dns.value()) AddUnique(facts.dns_servers, s);
  } else {
    facts.dns_servers_error = machine_dns.error().text;
  }
  for (const auto& a : facts.adapters) {
    for (const auto& s : a.dns_servers) AddUnique(facts.dns_servers, s);
  }

  // The echo runs, each on a thread joined below; each run ends by its own
  // limit (the facility guarantees it).
  std::string gateway;
  // Takes the first suitable IPv4 gateway of an adapter that is up. Without one neither echo run
  // starts, not even the one beyond the gateway.
  for (const auto& a : facts.adapters) {
    if (!a.up || a.loopback) continue;
    for (const auto& g : a.gateways) {
      if (gateway.empty() && g.find(':') == std::string::npos &&
          ClassifyAddress(g) != AddressKind::Unspecified)
        gateway = g;
    }
  }
  const auto echo_wait = std::min(options.echo_wait, options.limit);
  std::jthread gateway_run, beyond_run;
  // An echo would say nothing about the path to the product here, so both runs are skipped and the
  // reason is recorded for the gateway.
  if (facts.product_on_this_machine) {
    facts.gateway_echo.error = "the product's hosts are on this machine";
  } else if (options.make_echo && !gateway.empty()) {
    gateway_run = std::jthread([&facts, &options, gateway, echo_wait] {
      facts.gateway_echo = RunEcho(options.make_echo, gateway, echo_wait);
    });
    // Beyond the gateway: the first product host, by the address its
    // lookup gives (the echo facility's own lookup has no limit of ours),
    // or the first address literal that is not this machine's.
    std::optional<AddressLookup> first_name;
    if (!lookups.empty()) first_name = lookups.front();
    std::string literal;
    for (const auto& h : options.hosts) {
      const AddressKind kind = ClassifyAddress(h);
      if (literal.empty() && kind != AddressKind::Invalid && kind != AddressKind::Loopback &&
          kind != AddressKind::Unspecified)
        literal = h;
    }
    const auto echo_time = kEchoInterval * (kEchoCount - 1) + echo_wait;
    beyond_run =
        std::jthread([&facts, &options, first_name, literal, echo_wait, echo_time, deadline]() mutable {
          std::string target = literal;
          // A looked-up name takes precedence over the literal. When its lookup fails or comes too
          // late, the target stays empty and the literal is not used instead.
          if (first_name) {
            target.clear();
            // Stops waiting early enough for a whole echo run before the deadline: with an
            // echo_wait of 1000 ms, that is 1500 ms ahead of it.
            const auto got = first_name->Wait(deadline - echo_time);
            if (got && *got) {
              for (const auto& a : got->value()) {
                const AddressKind kind = ClassifyAddress(a);
                if (target.empty() && kind != AddressKind::Loopback && kind != AddressKind::Unspecified)
                  target = a;
              }
            }
          }
          if (target.empty()) {
            facts.beyond_echo.error = "no address beyond this machine to ask";
            return;
          }
          facts.beyond_echo = RunEcho(options.make_echo, target, echo_wait);
        });
  } else if (gateway.empty()) {
    facts.gateway_echo.error = "no IPv4 default gateway";
  } else {
    facts.gateway_echo.error = "no echo facility";
  }

  // Each of the first few DNS servers asked directly on a thread joined
  // below: UDP first, TCP when UDP got no answer at all, each within
  // dns_wait and all within the limit.
  std::vector<std::string> names;
  for (const auto& n : facts.names) names.push_back(n.host);
  const std::size_t asked =
      options.ask_dns && !names.empty() ? std::min(facts.dns_servers.size(), kMaxDnsServers) : 0;
  // Sized once, before any thread starts. Each thread holds a reference to its own element, which
  // a later resize could leave dangling.
  facts.dns_answers.resize(asked);
  std::vector<std::jthread> dns_runs;
  for (std::size_t i = 0; i < asked; ++i) {
    facts.dns_answers[i].server = facts.dns_servers[i];
    dns_runs.emplace_back([&options, &names, deadline, &server = facts.dns_answers[i]] {
      const auto wait = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Worked out anew for each question: with 400 ms left and a dns_wait of 1000 ms it gives
        // 400, and past the deadline 1. std::clamp requires dns_wait to be at least 1 ms.
        return std::clamp(left, std::chrono::milliseconds(1), options.dns_wait);
      };
      server.udp = options.ask_dns(server.server, names, false, wait());
      // A refusal or an error counts as answered, so TCP is not tried after one. An empty result
      // list counts as unanswered.
      const bool answered = std::any_of(server.udp.begin(), server.udp.end(), [](const DnsQueryResult& r) {
        return r.outcome != DnsOutcome::NoAnswer;
      });
      // With 100 ms or less to go, the TCP question is not started and `tcp` stays empty.
      if (!answered && Clock::now() + std::chrono::milliseconds(100) < deadline)
        server.tcp = options.ask_dns(server.server, names, true, wait());
    });
  }

  // The connection probes, one thread per endpoint (joined below): the
  // endpoint's addresses from its name's lookup (or its literal), then the
  // IPv6 and IPv4 connects side by side, and for HTTPS the handshake and,
  // when it stalled, the one with a small segment size.
  const auto connect_wait = std::min(options.connect_wait, options.limit);
  std::vector<std::pair<Endpoint, std::optional<AddressLookup>>> probed;
  for (const auto& e : options.endpoints) {
    if (e.host.empty() || e.port <= 0) continue;
    const std::string name = Lower(e.host);
    // Only the loopback names are dropped here. A loopback literal gets through, but
    // FirstOfEachFamily then leaves it no address, so nothing is connected.
    if (name == "localhost" || (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0))
      continue;
    std::optional<AddressLookup> lookup;
    if (!IsAddressLiteral(e.host)) {
      for (std::size_t i = 0; i < facts.names.size(); ++i) {
        if (facts.names[i].host == e.host) lookup = lookups[i];
      }
      if (!lookup) continue;
    }
    probed.emplace_back(e, lookup);
  }
  // One slot per endpoint, sized before the threads start, so they need no lock and the results
  // keep the order of the endpoints whichever thread ends first.
  std::vector<std::optional<FamilyFacts>> families(probed.size());
  std::vector<std::optional<SegmentFacts>> segments(probed.size());
  std::vector<std::jthread> connection_runs;
  for (std::size_t i = 0; i < probed.size(); ++i) {
    connection_runs.emplace_back([&options, &family = families[i], &segment = segments[i],
                                  endpoint = probed[i].first, lookup = probed[i].second, connect_wait,
                                  deadline]() mutable {
      std::vector<std::string> addresses{endpoint.host};
      if (lookup) {
        // Keeps two connect waits in reserve, one for the first handshake and one for its repeat:
        // with 700 ms each, the lookup must be done 1400 ms before the deadline.
        const auto got = lookup->Wait(deadline - 2 * connect_wait);
        // Both slots stay empty, so the endpoint appears in neither list; the failed lookup itself
        // is reported under facts.names.
        if (!got || !*got) return;
        addresses = got->value();
      }
      const auto [v6, v4] = FirstOfEachFamily(addresses);
      // These two join when the worker's function ends, after the handshake they run beside.
      // Joining the worker therefore also guarantees that both connect results are in place.
      std::jthread v6_run, v4_run;
      // The families are compared only when the endpoint has an address in both. The fields are
      // filled before the two threads start, since these read the host, port and addresses from
      // `family`.
      if (!v6.empty() && !v4.empty()) {
        family.emplace();
        family->host = endpoint.host;
        family->port = endpoint.port;
        family->v6_address = v6;
        family->v4_address = v4;
        v6_run = std::jthread([&family, connect_wait] {
          family->v6 = ConnectTo(family->host, family->port, family->v6_address, connect_wait);
        });
        v4_run = std::jthread([&family, connect_wait] {
          family->v4 = ConnectTo(family->host, family->port, family->v4_address, connect_wait);
        });
      }
      if (endpoint.https) {
        const std::string address = !v4.empty() ? v4 : v6;
        if (!address.empty()) {
          SegmentFacts s;
          s.host = endpoint.host;
          s.port = endpoint.port;
          s.address = address;
          s.full = Handshake(endpoint.host, endpoint.port, address, 0, options.ca_file, connect_wait);
          // Only a stalled handshake is repeated, and only if another full wait ends no more than
          // 200 ms past the deadline. With a wait of 700 ms, the repeat must start at least 500 ms
          // before it.
          if (s.full.stalled && Clock::now() + connect_wait <= deadline + std::chrono::milliseconds(200)) {
            s.retried = true;
            s.small_segment = kSmallSegment;
            s.small = Handshake(endpoint.host, endpoint.port, address, kSmallSegment, options.ca_file,
                                connect_wait);
          }
          segment = std::move(s);
        }
      }
    });
  }

  if (!options.hosts_file.empty()) facts.hosts_file = options.hosts_file;
  for (std::size_t i = 0; i < facts.names.size(); ++i) {
    NameFacts& name = facts.names[i];
    if (!options.hosts_file.empty()) {
      // A hosts file that cannot be read leaves hosts_lines empty and records no error.
      if (auto lines = ReadHostsLinesNaming(options.hosts_file, {name.host}))
        name.hosts_lines = std::move(lines).value();
    }
    const auto got = lookups[i]->Wait(deadline);
    // `answered` separates silence from a failure: a resolver that reports an error did answer, so
    // only a lookup that ran out of time leaves it false.
    if (!got) {
      name.error = "the resolver did not answer in time";
    } else if (*got) {
      name.answered = true;
      name.addresses = got->value();
    } else {
      name.answered = true;
      name.error = got->error().text;
    }
  }

  // The workers fill `families` and `segments` through references, so they must have ended before
  // the slots are read and moved out below.
  for (auto& run : dns_runs) run.join();
  for (auto& run : connection_runs) run.join();
  for (auto& f : families) {
    if (f) facts.families.push_back(std::move(*f));
  }
  for (auto& sf : segments) {
    if (sf) facts.segments.push_back(std::move(*sf));
  }
  // These three may never have been started, and join() throws on a thread that is not joinable.
  // They are joined here because the destructors would do it only after the return value has been
  // made, while a thread could still be writing to `facts`.
  if (probe.joinable()) probe.join();
  if (gateway_run.joinable()) gateway_run.join();
  if (beyond_run.joinable()) beyond_run.join();
  return facts;
}

}  // namespace pelmo::net
