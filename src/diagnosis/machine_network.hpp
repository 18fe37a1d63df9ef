// The machine's own network as verdicts: the adapters and their addresses,
// the default gateway, the DNS servers, what names the product hosts
// resolve to and a sign-in page in the way. Each finding is one function of
// the facts; FindMachineNetworkFaults gives the lowest of the machine-wide
// ones alone, or the per-host ones above them.
#pragma once

#include <optional>
#include <vector>

#include "diagnosis/verdict.hpp"
#include "net/machine_network_facts.hpp"

namespace pelmo::diagnosis {

// Evidence from the rest of the check that the facts do not hold.
struct MachineNetworkContext {
  // A product host answered one of the check's steps (an echo, a connect,
  // an HTTP answer): something beyond the gateway answers.
  bool product_host_answered = false;
};

// "no-network": no adapter is up with an address (loopback aside, and
// tunnels that carry no default route).
std::optional<Verdict> FindNoNetwork(const net::MachineNetworkFacts& facts);
// "no-address": the adapters that are up have link-local addresses only.
std::optional<Verdict> FindNoAddress(const net::MachineNetworkFacts& facts);
// "no-gateway": an address beyond link-local, but no default route.
std::optional<Verdict> FindNoGateway(const net::MachineNetworkFacts& facts);
// "gateway-silent": the default gateway answered none of its echo requests
// and nothing beyond it answered either.
std::optional<Verdict> FindGatewaySilent(const net::MachineNetworkFacts& facts,
                                         const MachineNetworkContext& context);
// "dns-none": no DNS server is configured.
std::optional<Verdict> FindDnsNone(const net::MachineNetworkFacts& facts);
// "dns-silent": every DNS server asked directly gave no answer, over UDP
// nor over TCP.
std::optional<Verdict> FindDnsSilent(const net::MachineNetworkFacts& facts);
// "dns-nxdomain": one verdict per product host that a server says does not
// exist (a hosts-file line for it aside: the system does not ask then).
std::vector<Verdict> FindDnsNxdomain(const net::MachineNetworkFacts& facts);
// "dns-wrong-address": one verdict per product host that a hosts-file line
// names, or that resolves to loopback, unspecified or private addresses
// only. With `portal_found`, private answers are the sign-in page's own and
// give no verdict.
std::vector<Verdict> FindDnsWrongAddress(const net::MachineNetworkFacts& facts, bool portal_found);
// "captive-portal": the plain-HTTP probe got another answer than the known one.
std::optional<Verdict> FindCaptivePortal(const net::MachineNetworkFacts& facts);

// "ipv6-broken": one verdict per product host whose IPv6 address cannot be
// connected to while its IPv4 address can.
std::vector<Verdict> FindIpv6Broken(const net::MachineNetworkFacts& facts);
// "mtu-blackhole": one verdict per product host whose TLS handshake stalled
// after the connect and passed with a small maximum segment size.
std::vector<Verdict> FindMtuBlackhole(const net::MachineNetworkFacts& facts);

// Every finding, bottom up: the first of no-network, no-address, no-gateway,
// gateway-silent, dns-none and dns-silent alone (it makes the rest moot),
// otherwise the hosts' dns-nxdomain and dns-wrong-address verdicts,
// captive-portal, and the hosts' ipv6-broken and mtu-blackhole verdicts.
// With the product's hosts all on this machine, only captive-portal can be
// concluded. Empty when the machine's network shows no fault.
std::vector<Verdict> FindMachineNetworkFaults(const net::MachineNetworkFacts& facts,
                                              const MachineNetworkContext& context = {});

}  // namespace pelmo::diagnosis
