// The machine-network findings, each from a table of facts: the healthy
// machine gives none, each fault its own code and no other.
#include "diagnosis/machine_network.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmo::diagnosis {
namespace {

using net::MachineNetworkFacts;
using platform::AdapterFacts;

// Up and with addresses, yet of no use for reaching other hosts: a machine with nothing else must
// count as having no network.
AdapterFacts Loopback() {
  AdapterFacts lo;
  lo.name = "lo";
  lo.up = true;
  lo.loopback = true;
  lo.addresses = {"127.0.0.1", "::1"};
  return lo;
}

// A machine on a home network: one wired adapter with an address, a
// gateway that answers, a DNS server, the product host resolving to a
// public address, the probe's known answer.
MachineNetworkFacts Healthy() {
  MachineNetworkFacts f;
  AdapterFacts eth;
  eth.name = "eth0";
  eth.up = true;
  // A working adapter commonly has a link-local IPv6 address beside its real one, so its mere
  // presence must not count as a failed address assignment.
  eth.addresses = {"192.168.1.20", "fe80::20"};
  eth.gateways = {"192.168.1.1"};
  // The order matters: the cases reach the wired adapter as adapters[1], and index 0 is the
  // loopback.
  f.adapters = {Loopback(), eth};
  f.dns_servers = {"192.168.1.1"};
  f.hosts_file = "/etc/hosts";
  net::NameFacts name;
  name.host = "content.example";
  name.answered = true;
  name.addresses = {"198.51.100.7"};
  f.names = {name};
  // The last two numbers are echoes sent and echoes received. The flag before them tells whether
  // echoes could be sent at all, which the cases without rights set to false.
  f.gateway_echo = {"192.168.1.1", true, 3, 3, ""};
  f.beyond_echo = {"content.example", true, 3, 3, ""};
  // The expected answer is a text, here only a status. It may also hold a body after the status,
  // as the "200 success" cases show.
  f.portal = {"http://probe.example/portal-probe", "204", true, 204, "", "", ""};
  // After the server come its UDP answers, then its TCP answers. The TCP list is empty here
  // because UDP already gave an address.
  f.dns_answers = {
      {"192.168.1.1", {{"content.example", net::DnsOutcome::Addresses, {"198.51.100.7"}, ""}}, {}}};
  // One connect result for each address family, both good. The ipv6-broken verdict depends on how
  // the two differ, not on either alone.
  f.families = {{"content.example", 443, "2001:db8::7", "198.51.100.7", {true, ""}, {true, ""}}};
  // The three flags of an attempt read, going by the cases below, as connected, stalled and
  // completed. After them come whether it was tried again, the segment size of that second try,
  // and its result.
  f.segments = {{"content.example", 443, "198.51.100.7", {true, false, true, ""}, false, 0, {}}};
  return f;
}

// The host is fixed to the one in Healthy's names, so a changed DNS answer always concerns the
// product host.
net::DnsQueryResult Answer(net::DnsOutcome outcome, std::vector<std::string> addresses = {}) {
  return {"content.example", outcome, std::move(addresses), ""};
}

// The gateway and everything beyond it silent.
void Silent(MachineNetworkFacts& f) {
  // Only the received count is cleared. The three echoes remain sent, and that is what makes the
  // silence evidence.
  f.gateway_echo.received = 0;
  f.beyond_echo = {"content.example", true, 3, 0, ""};
  f.portal.answered = false;
  f.portal.status = 0;
  f.portal.error = "Timeout was reached";
  // DNS is silent as well, over UDP and TCP, because an answer from a server beyond would prove
  // that the gateway passes traffic. The expected verdict is still gateway-silent alone: the lower
  // fault explains the silent DNS.
  f.dns_answers = {{"192.168.1.1", {Answer(net::DnsOutcome::NoAnswer)}, {Answer(net::DnsOutcome::NoAnswer)}}};
}

std::vector<std::string> Codes(const std::vector<Verdict>& verdicts) {
  std::vector<std::string> out;
  for (const auto& v : verdicts) out.push_back(v.code);
  return out;
}

// `change` spoils a healthy machine, and `codes` lists the exact verdicts in order. An empty list
// means that no verdict may be given.
struct Case {
  const char* what;
  std::function<void(MachineNetworkFacts&, MachineNetworkContext&)> change;
  std::vector<std::string> codes;
};

TEST(MachineNetwork, EachFaultGivesItsOwnCodeAndNoOther) {
  const std::vector<Case> cases = {
      {"healthy", [](auto&, auto&) {}, {}},
      {"cable out: adapter down", [](auto& f, auto&) { f.adapters[1].up = false; }, {"no-network"}},
      {"only the loopback", [](auto& f, auto&) { f.adapters = {Loopback()}; }, {"no-network"}},
      {"a tunnel without a route is of no use",
       [](auto& f, auto&) {
         // The wired adapter is down, so the tunnel is the only thing up besides the loopback. It
         // has an address but no gateway, and therefore does not count as a network.
         f.adapters[1].up = false;
         AdapterFacts tun;
         tun.name = "teredo";
         tun.up = true;
         tun.tunnel = true;
         tun.addresses = {"2001:0:53aa:64c:1::2"};
         f.adapters.push_back(tun);
       },
       {"no-network"}},
      {"a tunnel that carries the default route",
       [](auto& f, auto&) {
         f.adapters[1].up = false;
         AdapterFacts tun;
         tun.name = "vpn";
         tun.up = true;
         tun.tunnel = true;
         tun.addresses = {"10.8.0.2"};
         // A tunnel's default route often has no next hop and shows as 0.0.0.0. It must still
         // count as a route, or every machine behind such a tunnel would be told it has no
         // network.
         tun.gateways = {"0.0.0.0"};
         f.adapters.push_back(tun);
       },
       {}},
      {"no DHCP answer: link-local only",
       [](auto& f, auto&) {
         // 169.254.x.x is what a machine gives itself when no DHCP server answers. The gateways
         // are cleared too, yet only no-address is expected, since the missing route follows from
         // the missing address.
         f.adapters[1].addresses = {"169.254.10.20", "fe80::20"};
         f.adapters[1].gateways.clear();
       },
       {"no-address"}},
      {"an address, no default route",
       [](auto& f, auto&) { f.adapters[1].gateways.clear(); },
       {"no-gateway"}},
      {"an IPv6 default route counts", [](auto& f, auto&) { f.adapters[1].gateways = {"fe80::1"}; }, {}},
      {"the gateway and everything beyond silent", [](auto& f, auto&) { Silent(f); }, {"gateway-silent"}},
      {"a gateway that ignores pings while a DNS server beyond answers",
       [](auto& f, auto&) {
         Silent(f);
         // "No such name" is still a reply, and one reply over TCP is enough to clear the gateway.
         // What remains is the content of that reply, hence dns-nxdomain.
         f.dns_answers[0].tcp = {Answer(net::DnsOutcome::NoSuchName)};
       },
       {"dns-nxdomain"}},
      {"a local caching resolver's answer says nothing about the gateway",
       [](auto& f, auto&) {
         Silent(f);
         f.dns_answers = {{"127.0.0.53", {Answer(net::DnsOutcome::Refused)}, {}}};
       },
       {"gateway-silent"}},
      {"a gateway that ignores pings while a host beyond answers",
       [](auto& f, auto&) { f.gateway_echo.received = 0; },
       {}},
      {"a gateway that ignores pings while the probe gets its answer",
       [](auto& f, auto&) {
         // Both echo targets are silent, but Healthy's portal probe still has its 204, and that
         // answer had to come through the gateway.
         f.gateway_echo.received = 0;
         f.beyond_echo.received = 0;
       },
       {}},
      {"a gateway that ignores pings while a product host answered a step",
       [](auto& f, auto& c) {
         f.gateway_echo.received = 0;
         f.beyond_echo.received = 0;
         f.portal.answered = false;
         // The context carries what was learned elsewhere: a product host that answered any step
         // was reached, whatever the pings say.
         c.product_host_answered = true;
       },
       {}},
      {"no echo could be sent (no rights): no verdict",
       [](auto& f, auto&) {
         // Zero received out of zero sent is no silence. The flag is false, so the echoes must be
         // treated as not made.
         f.gateway_echo = {"192.168.1.1", false, 0, 0, "socket: Operation not permitted"};
         f.beyond_echo = {"content.example", false, 0, 0, "socket: Operation not permitted"};
         f.portal.answered = false;
       },
       {}},
      {"no DNS server",
       [](auto& f, auto&) {
         // The answers go with the servers, as there was nobody to ask. Unlike the unreadable list
         // further down, no error is set, so the empty list is taken as a fact.
         f.dns_servers.clear();
         f.dns_answers.clear();
       },
       {"dns-none"}},
      {"every DNS server silent over UDP and TCP",
       [](auto& f, auto&) {
         // Each server failed over both transports, and there is no third one. The cases after
         // this put back one answer at a time, and each is enough to withhold the verdict.
         f.dns_answers = {
             {"192.168.1.1", {Answer(net::DnsOutcome::NoAnswer)}, {Answer(net::DnsOutcome::NoAnswer)}},
             {"192.168.1.2", {Answer(net::DnsOutcome::NoAnswer)}, {Answer(net::DnsOutcome::NoAnswer)}}};
       },
       {"dns-silent"}},
      {"silent over UDP, answering over TCP",
       [](auto& f, auto&) {
         // An answer over TCP alone shows that the server is alive, so dns-silent must not be
         // given.
         f.dns_answers = {{"192.168.1.1",
                           {Answer(net::DnsOutcome::NoAnswer)},
                           {Answer(net::DnsOutcome::Addresses, {"198.51.100.7"})}}};
       },
       {}},
      {"one server silent, another answering",
       [](auto& f, auto&) {
         // Healthy's first server stays in the list and answers, so the second one's silence does
         // not matter.
         f.dns_answers.push_back(
             {"192.168.1.2", {Answer(net::DnsOutcome::NoAnswer)}, {Answer(net::DnsOutcome::NoAnswer)}});
       },
       {}},
      {"a server that cannot be asked is not silent",
       [](auto& f, auto&) {
         // Error means that the question could not be put, unlike NoAnswer, where it was put and
         // nothing came back. Only the second is evidence against the server.
         f.dns_answers = {{"fe80::1", {Answer(net::DnsOutcome::Error)}, {Answer(net::DnsOutcome::Error)}}};
       },
       {}},
      {"NXDOMAIN for a product host",
       [](auto& f, auto&) { f.dns_answers[0].udp = {Answer(net::DnsOutcome::NoSuchName)}; },
       {"dns-nxdomain"}},
      {"NXDOMAIN, but a hosts-file line answers first",
       [](auto& f, auto&) {
         f.dns_answers[0].udp = {Answer(net::DnsOutcome::NoSuchName)};
         // The hosts file is read before DNS, so the server's NXDOMAIN is never met. The line is
         // reported even though it gives the same address that Healthy resolves to.
         f.names[0].hosts_lines = {"198.51.100.7 content.example"};
       },
       {"dns-wrong-address"}},
      {"a server's direct answer 127.0.0.1 where the system resolver gave none",
       [](auto& f, auto&) {
         // With no system answer, the server's direct reply is the only evidence, and its loopback
         // address must be caught there too.
         f.names[0].answered = false;
         f.names[0].addresses.clear();
         f.dns_answers[0].udp = {Answer(net::DnsOutcome::Addresses, {"127.0.0.1"})};
       },
       {"dns-wrong-address"}},
      {"the DNS list unreadable: no verdict",
       [](auto& f, auto&) {
         f.dns_servers.clear();
         // The error text turns the empty list from "there is none" into "not known", and the
         // unknown gives no verdict.
         f.dns_servers_error = "/etc/resolv.conf: No such file or directory";
       },
       {}},
      {"a hosts-file line",
       [](auto& f, auto&) { f.names[0].hosts_lines = {"127.0.0.1 content.example"}; },
       {"dns-wrong-address"}},
      {"resolves to loopback",
       [](auto& f, auto&) { f.names[0].addresses = {"127.0.0.1"}; },
       {"dns-wrong-address"}},
      {"resolves to 0.0.0.0 and ::",
       [](auto& f, auto&) {
         // The unspecified address of each family. Neither can be a real server, and a filter may
         // answer with both.
         f.names[0].addresses = {"0.0.0.0", "::"};
       },
       {"dns-wrong-address"}},
      {"resolves to a private address",
       [](auto& f, auto&) { f.names[0].addresses = {"10.1.2.3"}; },
       {"dns-wrong-address"}},
      {"one public address among them: no verdict",
       [](auto& f, auto&) {
         // A single public address is enough to withhold the verdict, as the host can still be
         // reached by it.
         f.names[0].addresses = {"10.1.2.3", "198.51.100.7"};
       },
       {}},
      {"the resolver failed: not this finding",
       [](auto& f, auto&) {
         // No address at all is different from a wrong one: there is nothing here to call wrong.
         f.names[0].addresses.clear();
         f.names[0].error = "Name or service not known";
       },
       {}},
      {"a sign-in page: redirect",
       [](auto& f, auto&) {
         // The probe expects 204, so any redirect means that someone else answered in its place.
         f.portal.status = 302;
         f.portal.location = "http://login.example/";
       },
       {"captive-portal"}},
      {"a sign-in page: another page",
       [](auto& f, auto&) {
         f.portal.status = 200;
         // The status alone gives it away here, because the expected text "204" names no body.
         f.portal.body = "<html>welcome</html>";
       },
       {"captive-portal"}},
      {"a known body matches",
       [](auto& f, auto&) {
         f.portal.expected = "200 success";
         f.portal.status = 200;
         // The line break at the end must not count as a difference; "success\n" still matches the
         // expected "success".
         f.portal.body = "success\n";
       },
       {}},
      {"a known body differs",
       [](auto& f, auto&) {
         f.portal.expected = "200 success";
         f.portal.status = 200;
         // The status is the expected 200, so only the body tells the sign-in page from the real
         // answer.
         f.portal.body = "<html>sign in</html>";
       },
       {"captive-portal"}},
      {"the probe failed: no portal verdict",
       [](auto& f, auto&) {
         // A probe that got no answer shows nothing about a portal. Its status of 0 must not be
         // compared with 204 and taken for a wrong page.
         f.portal.answered = false;
         f.portal.status = 0;
         f.portal.error = "Couldn't connect to server";
       },
       {}},
      {"a portal's DNS giving its own private address: the portal alone",
       [](auto& f, auto&) {
         // A private address alone gives dns-wrong-address. Beside a portal it is the portal's own
         // doing and goes away after signing in, so only the portal is named.
         f.names[0].addresses = {"10.0.0.1"};
         f.portal.status = 302;
         f.portal.location = "http://10.0.0.1/login";
       },
       {"captive-portal"}},
      {"a hosts-file line beside a portal: both",
       [](auto& f, auto&) {
         // A hosts-file line belongs to this machine and stays after signing in. Unlike the
         // portal's DNS answer it must be reported too, and it comes first.
         f.names[0].hosts_lines = {"127.0.0.1 content.example"};
         f.portal.status = 302;
         f.portal.location = "http://10.0.0.1/login";
       },
       {"dns-wrong-address", "captive-portal"}},
      {"IPv6 fails, IPv4 connects",
       [](auto& f, auto&) {
         // IPv4 reaches the same host and port, so the host is up and only the IPv6 path is at
         // fault.
         f.families[0].v6 = {false, "Connection timed out"};
       },
       {"ipv6-broken"}},
      {"both families fail: not this finding",
       [](auto& f, auto&) {
         // With no family left that works, nothing singles out IPv6; the failure belongs to the
         // host or the whole path.
         f.families[0].v6 = {false, "Connection timed out"};
         f.families[0].v4 = {false, "Connection timed out"};
       },
       {}},
      {"IPv6 connects, IPv4 fails: not this finding",
       [](auto& f, auto&) {
         f.families[0].v4 = {false, "Connection refused"};
       },
       {}},
      {"the handshake stalls, and passes with small segments",
       [](auto& f, auto&) {
         // The connect passes because its packets are small, and the handshake then stalls on
         // large ones. Segments of 1200 bytes get through, so the packet size is the one thing
         // that changed between failure and success.
         f.segments[0].full = {true, true, false, "Timeout was reached"};
         f.segments[0].retried = true;
         f.segments[0].small_segment = 1200;
         f.segments[0].small = {true, false, true, ""};
       },
       {"mtu-blackhole"}},
      {"the handshake stalls with small segments too",
       [](auto& f, auto&) {
         // The second try stalls as well, so size does not explain it and no verdict is given.
         f.segments[0].full = {true, true, false, "Timeout was reached"};
         f.segments[0].retried = true;
         f.segments[0].small = {true, true, false, "Timeout was reached"};
       },
       {}},
      {"a stalled handshake that was not tried again",
       [](auto& f, auto&) {
         // `retried` is still false. A stall alone has many causes, and without the second try
         // there is no proof that size is one.
         f.segments[0].full = {true, true, false, "Timeout was reached"};
       },
       {}},
      {"no connect at all is not a stalled handshake",
       [](auto& f, auto&) {
         // The small try passes here, but the first one never connected. A connect that fails says
         // nothing about large packets, so a later success may be mere luck.
         f.segments[0].full = {false, false, false, "Connection timed out"};
         f.segments[0].retried = true;
         f.segments[0].small = {true, false, true, ""};
       },
       {}},
      {"the product on this machine: the machine's network is not on its way",
       [](auto& f, auto&) {
         // Two faults that would each give a verdict elsewhere, and both are ignored, since
         // traffic to a product on this same machine does not use the adapters or DNS.
         f.product_on_this_machine = true;
         f.adapters[1].up = false;
         f.dns_servers.clear();
       },
       {}},
      {"the product on this machine, a sign-in page all the same",
       [](auto& f, auto&) {
         f.product_on_this_machine = true;
         // Only the status changes and there is no Location; a redirect status is enough by
         // itself.
         f.portal.status = 302;
       },
       {"captive-portal"}},
      {"the lowest finding alone: no network makes the rest moot",
       [](auto& f, auto&) {
         // Each of these facts has a code of its own in an earlier case. Together they must give
         // one verdict, because nothing above a missing network can be judged or mended first.
         f.adapters[1].up = false;
         f.dns_servers.clear();
         f.dns_answers.clear();
         f.names[0].hosts_lines = {"127.0.0.1 content.example"};
         f.portal.status = 302;
       },
       {"no-network"}},
      {"no gateway makes dns-none moot",
       [](auto& f, auto&) {
         f.adapters[1].gateways.clear();
         f.dns_servers.clear();
         f.dns_answers.clear();
       },
       {"no-gateway"}},
      {"silent DNS makes the hosts' verdicts moot",
       [](auto& f, auto&) {
         f.dns_answers = {
             {"192.168.1.1", {Answer(net::DnsOutcome::NoAnswer)}, {Answer(net::DnsOutcome::NoAnswer)}}};
         // This line alone would give dns-wrong-address. With every server silent, the
         // machine-wide DNS fault covers the finding for the single host.
         f.names[0].hosts_lines = {"127.0.0.1 content.example"};
       },
       {"dns-silent"}},
  };
  for (const auto& c : cases) {
    // New facts and a new context for each case, so no change leaks into the next one.
    MachineNetworkFacts facts = Healthy();
    MachineNetworkContext context;
    c.change(facts, context);
    // The whole list is compared, so an extra verdict fails as surely as a missing one. A healthy
    // machine gives an empty list here, not the "none" verdict that Conclude puts in.
    EXPECT_EQ(Codes(FindMachineNetworkFaults(facts, context)), c.codes) << c.what;
  }
}

// Each verdict names its evidence: the sentence says what was seen, the
// layer orders it, a host verdict names its host, and both languages and
// fixes are filled in.
TEST(MachineNetwork, VerdictsNameTheirEvidence) {
  // An empty `hosts` marks a fault of the whole machine. Conclude depends on this: such a finding
  // makes those in higher layers moot, whatever their hosts.
  struct Named {
    std::function<void(MachineNetworkFacts&)> change;
    std::string code;
    Layer layer;
    std::vector<std::string> hosts;
    std::string in_en;  // a text the English sentence holds
    std::string in_zh;
  };
  const std::vector<Named> cases = {
      {[](auto& f) { f.adapters[1].up = false; }, "no-network", Layer::Link, {}, "cable", "网线"},
      {[](auto& f) {
         // The sentence has to quote the self-given address, so the reader can recognise it in the
         // adapter's settings.
         f.adapters[1].addresses = {"169.254.10.20"};
         f.adapters[1].gateways.clear();
       },
       "no-address",
       Layer::Link,
       {},
       "169.254.10.20",
       "169.254.10.20"},
      {[](auto& f) { f.adapters[1].gateways.clear(); },
       "no-gateway",
       Layer::Gateway,
       {},
       "192.168.1.20",
       "192.168.1.20"},
      {[](auto& f) { Silent(f); },
       "gateway-silent",
       Layer::Gateway,
       {},
       "192.168.1.1 answered none of 3",
       "192.168.1.1"},
      {[](auto& f) {
         f.dns_servers.clear();
         f.dns_answers.clear();
       },
       "dns-none",
       Layer::Dns,
       {},
       "No DNS server",
       "DNS"},
      {[](auto& f) {
         f.dns_answers = {
             {"192.168.1.1", {Answer(net::DnsOutcome::NoAnswer)}, {Answer(net::DnsOutcome::NoAnswer)}}};
       },
       "dns-silent",
       Layer::Dns,
       {},
       "The DNS server 192.168.1.1 gives no answer",
       "192.168.1.1"},
      {[](auto& f) { f.dns_answers[0].udp = {Answer(net::DnsOutcome::NoSuchName)}; },
       "dns-nxdomain",
       Layer::Dns,
       {"content.example"},
       "192.168.1.1 answers that content.example does not exist",
       "content.example"},
      {[](auto& f) {
         f.dns_servers.push_back("192.168.1.2");
         f.dns_answers.push_back({"192.168.1.2", {Answer(net::DnsOutcome::Addresses, {"127.0.0.1"})}, {}});
         f.names[0].addresses = {"127.0.0.1"};
       },
       "dns-wrong-address",
       Layer::Dns,
       {"content.example"},
       "The DNS server (192.168.1.2) resolves content.example",
       "192.168.1.2"},
      {[](auto& f) { f.names[0].hosts_lines = {"127.0.0.9 content.example # test"}; },
       "dns-wrong-address",
       Layer::Dns,
       {"content.example"},
       "(/etc/hosts) points content.example elsewhere: \"127.0.0.9 content.example",
       "127.0.0.9 content.example"},
      {[](auto& f) { f.names[0].addresses = {"0.0.0.0"}; },
       "dns-wrong-address",
       Layer::Dns,
       {"content.example"},
       "The DNS server (192.168.1.1) resolves content.example to 0.0.0.0",
       "0.0.0.0"},
      {[](auto& f) {
         f.portal.status = 302;
         // The address is expected whole, with its query, since a shortened one might not open the
         // sign-in page.
         f.portal.location = "http://login.example/?from=probe";
       },
       "captive-portal",
       Layer::Portal,
       {},
       "sign-in page at http://login.example/?from=probe",
       "http://login.example/?from=probe"},
  };
  for (const auto& c : cases) {
    MachineNetworkFacts facts = Healthy();
    c.change(facts);
    // Called without a context, so the defaults hold and no product host counts as having
    // answered.
    const auto verdicts = FindMachineNetworkFaults(facts);
    // Asserted because the next line takes element 0. Exactly one verdict also shows that the
    // change sets off no second finding.
    ASSERT_EQ(verdicts.size(), 1U) << c.code;
    const Verdict& v = verdicts[0];
    EXPECT_EQ(v.code, c.code);
    EXPECT_EQ(v.layer, c.layer) << c.code;
    EXPECT_EQ(v.hosts, c.hosts) << c.code;
    EXPECT_NE(v.sentence_en.find(c.in_en), std::string::npos) << c.code << ": " << v.sentence_en;
    EXPECT_NE(v.sentence_zh.find(c.in_zh), std::string::npos) << c.code << ": " << v.sentence_zh;
    EXPECT_FALSE(v.fix_en.empty() || v.fix_zh.empty()) << c.code;
    EXPECT_FALSE(v.facts.empty()) << c.code;
  }
}

}  // namespace
}  // namespace pelmo::diagnosis
