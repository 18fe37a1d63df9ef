// The proxy as it was, and whether it works: for each proxy that was on,
// does it accept a connection, does a CONNECT to the content host through it
// succeed, and does the content host answer directly. The evidence the
// diagnosis weighs before the automatic check switches the proxy off.
//
// A proxy's user and password go to that proxy only (libcurl's proxy
// authentication) and appear in no field here: proxies are named host:port.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/proxy_setup.hpp"

namespace pelmo::net {

// One proxy that was on for the content host.
struct ProxyInUse {
  std::string sources;  // where it is set: "Internet settings", "https_proxy", … (", " between several)
  bool from_settings = false;  // one of them is the Internet settings (the switch the tool turns off)
  std::string url;             // as written, credentials included: give it to the proxy only
  std::string proxy;           // host:port
};

struct ProxyProbe {
  ProxyInUse in_use;
  bool accepts = false;          // a TCP connection to the proxy was made
  std::string connect_error;     // why not, when it was not
  int connect_status = 0;        // its answer to CONNECT for the content host; 0 when none came
  bool content_answers = false;  // the content host answered through it (any HTTP status)
  std::string failure;           // what failed on the way through it; empty when the host answered
};

struct ProxyFacts {
  platform::ProxySetup setup;      // as it was before the switch was touched
  std::string content_host;        // host:port the probes aim at
  std::vector<ProxyProbe> probes;  // one per proxy that was on; empty when none was
  // The same host without any proxy; probed only when a proxy was on.
  bool direct_probed = false;
  bool direct_answers = false;
  std::string direct_failure;
  // What the automatic check did with the switch afterwards.
  bool switched_off = false;  // the proxy step set it from 1 to 0
  bool put_back = false;      // and it was set to 1 again because the proxy was the only way out
};

struct ProxyProbeOptions {
  // Every probe (connect, CONNECT, the answer) ends within this limit; they
  // run in parallel.
  std::chrono::milliseconds limit = std::chrono::seconds(3);
  std::string ca_file;  // trusted CA bundle replacing the system's when not empty
};

// The proxies `setup` has on for an https URL, each host:port once (as the
// first place that names it writes it): the Internet settings' server when
// the switch is on (its "https=" entry when it names one per scheme, else
// its "http=" entry, else the whole value), then https_proxy, all_proxy and
// http_proxy (either case).
std::vector<ProxyInUse> ProxiesInUse(const platform::ProxySetup& setup);

// Probes every proxy `setup` has on, and `url` directly, in parallel within
// `options.limit`. Without a proxy on nothing is sent and nothing waited for.
ProxyFacts ProbeProxies(const platform::ProxySetup& setup, const std::string& url,
                        const ProxyProbeOptions& options);

}  // namespace pelmo::net
