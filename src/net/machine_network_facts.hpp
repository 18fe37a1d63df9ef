// Evidence about the machine's own network, below the product's hosts: the
// adapters with their addresses, gateways and DNS servers, what the resolver
// and the hosts file say about each product host, whether the default
// gateway answers echo requests, and what a plain-HTTP probe with a known
// answer gets back (a sign-in page in the way). Gathered once, returned as
// data; the diagnosis turns it into verdicts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "common/result.hpp"
#include "net/connection_probes.hpp"
#include "net/dns_query.hpp"
#include "platform/icmp.hpp"
#include "platform/network_facts.hpp"

namespace pelmo::net {

// What the system's resolver and the hosts file say about one product host.
struct NameFacts {
  std::string host;
  bool answered = false;                 // the resolver answered within the limit
  std::vector<std::string> addresses;    // when it answered with addresses
  std::string error;                     // the resolver's text when it failed or did not answer
  std::vector<std::string> hosts_lines;  // hosts-file lines that name the host
};

// One echo run (3 requests) to one target.
struct EchoFacts {
  std::string target;  // empty when no run was made
  bool ran = false;    // the run was made and ended without an error
  int sent = 0;
  int received = 0;
  std::string error;  // what kept the run from being made or ended it
};

// The plain-HTTP probe: one GET, no redirect followed, no proxy, nothing
// sent but the request line and headers.
struct PortalProbeFacts {
  std::string url;        // the probe's URL (a setting)
  std::string expected;   // the answer it gives with no sign-in page in the way: "STATUS" or "STATUS BODY"
  bool answered = false;  // an HTTP answer came back
  long status = 0;
  std::string location;  // the Location header of the answer, if any
  std::string body;      // the first bytes of the answer's body
  std::string error;     // why no answer came, when none did
};

// What one configured DNS server, asked directly, says about the product
// host names.
struct DnsServerFacts {
  std::string server;
  std::vector<DnsQueryResult> udp;  // one per product host name
  std::vector<DnsQueryResult> tcp;  // asked only when no UDP query got an answer
};

// A product endpoint as the check reaches it.
struct Endpoint {
  std::string host;  // a name or an address literal
  int port = 0;
  bool https = false;
};

// A host with IPv6 and IPv4 addresses, one of each connected to.
struct FamilyFacts {
  std::string host;
  int port = 0;
  std::string v6_address, v4_address;
  ConnectOutcome v6, v4;
};

// The TLS handshake with an HTTPS endpoint, and when it stalled after the
// connect, the same with a small maximum segment size.
struct SegmentFacts {
  std::string host;
  int port = 0;
  std::string address;
  HandshakeOutcome full;
  bool retried = false;
  int small_segment = 0;
  HandshakeOutcome small;
};

struct MachineNetworkFacts {
  // Every product host is this machine's own (a loopback address or
  // localhost, as with local stand-ins): the machine's network is not on
  // their way, so nothing is sent beyond the machine (no echo runs).
  bool product_on_this_machine = false;
  std::vector<platform::AdapterFacts> adapters;
  std::string adapters_error;  // why the adapters could not be listed; the list is empty then
  // Every configured DNS server, the machine's and each adapter's, without
  // repeats, in the order found.
  std::vector<std::string> dns_servers;
  std::string dns_servers_error;            // why the machine's list could not be read
  std::string hosts_file;                   // the hosts file that was read
  std::vector<NameFacts> names;             // one per product host name (address literals have none)
  std::vector<DnsServerFacts> dns_answers;  // the first few servers, when asked
  EchoFacts gateway_echo;                   // to the first IPv4 default gateway
  EchoFacts beyond_echo;                    // to the first product host, in parallel
  PortalProbeFacts portal;
  std::vector<FamilyFacts> families;   // hosts with both families
  std::vector<SegmentFacts> segments;  // HTTPS endpoints with an address
};

struct MachineNetworkOptions {
  std::vector<std::string> hosts;   // the product hosts (names or address literals)
  std::vector<Endpoint> endpoints;  // their endpoints, for the connection probes; none probed when empty
  std::string ca_file;              // trusted CA bundle of the handshakes; the system's when empty
  // Each connect and handshake of the connection probes waits this long.
  std::chrono::milliseconds connect_wait{1500};
  std::string hosts_file;  // empty: none read
  std::string portal_url;  // empty: no probe
  std::string portal_answer;
  // Every wait of the gathering ends within this limit.
  std::chrono::milliseconds limit{4500};
  // Each direct DNS query (UDP, then TCP) waits this long for its answer.
  std::chrono::milliseconds dns_wait{2000};
  // Asks one DNS server directly (AskDnsServer); no server is asked when
  // empty.
  std::function<std::vector<DnsQueryResult>(const std::string& server, const std::vector<std::string>& hosts,
                                            bool tcp, std::chrono::milliseconds wait)>
      ask_dns;
  // Each echo request waits this long for its reply.
  std::chrono::milliseconds echo_wait{1500};
  // The name resolver; the system's when empty.
  std::function<Result<std::vector<std::string>>(const std::string& host)> resolve;
  // Makes one echo facility per run; no echo runs when empty.
  std::function<std::unique_ptr<platform::IcmpEcho>()> make_echo;
  // The adapter and DNS server lists; the system's when empty.
  std::function<Result<std::vector<platform::AdapterFacts>>()> list_adapters;
  std::function<Result<std::vector<std::string>>()> machine_dns_servers;
};

// The product hosts of the settings, without repeats: the content server,
// the reference site, the web server by address, the backends.
std::vector<std::string> ProductHosts(const Settings& settings);

// The endpoints of the settings, without repeats (the scheme's port where
// none is named).
std::vector<Endpoint> ProductEndpoints(const Settings& settings);

// The options for real use: the settings' product hosts and portal probe,
// the system's hosts file, resolver, echo facility, adapter lists and direct
// DNS queries.
MachineNetworkOptions DefaultMachineNetworkOptions(const Settings& settings);

// Gathers every fact in parallel. Returns within `options.limit` (plus the
// time to list the adapters); the echo runs and the probe are joined, a
// resolver that has not answered by then is left to finish on a thread
// that owns all it uses. Never fails: a fact it cannot get carries the
// reason.
MachineNetworkFacts GatherMachineNetworkFacts(const MachineNetworkOptions& options);

}  // namespace pelmo::net
