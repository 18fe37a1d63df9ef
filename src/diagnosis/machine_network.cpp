/*
 * Turns the facts gathered about the computer's own network into verdicts, working from the
 * adapters outward. FindMachineNetworkFaults first goes through the faults that break everything,
 * from no adapter to silent DNS servers, and returns only the first one present. When there is
 * none it collects the findings that can stand side by side: names, sign-in page, IPv6 and packet
 * size. The finders read the same facts and change nothing, and the one result passed between them
 * is whether a sign-in page was found. A probe that failed or never ran counts as no evidence and
 * gives no finding.
 */
#include "diagnosis/machine_network.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "common/join_list.hpp"
#include "net/address_kind.hpp"

namespace pelmo::diagnosis {
namespace {

using net::AddressKind;
using net::ClassifyAddress;
using net::MachineNetworkFacts;

// An adapter that can carry the machine's traffic: up, not the loopback,
// and a tunnel only when a default route goes through it.
bool Carries(const platform::AdapterFacts& a) {
  // A tunnel that is up but idle can still hold an address; counting it would hide an unplugged
  // cable from FindNoNetwork.
  return a.up && !a.loopback && (!a.tunnel || !a.gateways.empty());
}

// The addresses of the adapters that carry traffic, loopback and
// unspecified ones left out.
std::vector<std::string> UsableAddresses(const MachineNetworkFacts& facts) {
  std::vector<std::string> out;
  for (const auto& a : facts.adapters) {
    if (!Carries(a)) continue;
    for (const auto& address : a.addresses) {
      // Link-local addresses are kept on purpose: FindNoAddress recognises its fault by finding
      // nothing but those. Text that is no address at all is dropped.
      const AddressKind kind = ClassifyAddress(address);
      if (kind != AddressKind::Loopback && kind != AddressKind::Unspecified && kind != AddressKind::Invalid)
        out.push_back(address);
    }
  }
  return out;
}

// Uses the same choice of adapters as UsableAddresses, so that FindNoGateway compares like with
// like: a gateway left on an adapter that is down does not count.
std::vector<std::string> Gateways(const MachineNetworkFacts& facts) {
  std::vector<std::string> out;
  for (const auto& a : facts.adapters) {
    if (!Carries(a)) continue;
    for (const auto& g : a.gateways) out.push_back(g);
  }
  return out;
}

// "eth0 up 10.0.0.2, fe80::1; wlan0 down"
std::string AdaptersFact(const MachineNetworkFacts& facts) {
  // Unlike the checks, this also lists adapters that are down or idle tunnels, so the fact shows
  // why none of them counted. Only the loopback is left out.
  std::vector<std::string> parts;
  for (const auto& a : facts.adapters) {
    if (a.loopback) continue;
    std::string part = a.name;
    part += a.up ? " up" : " down";
    if (!a.addresses.empty()) {
      part += ' ';
      part += JoinList(a.addresses);
    }
    parts.push_back(std::move(part));
  }
  return parts.empty() ? std::string("none") : JoinList(parts, "; ");
}

// The hosts stay empty, which Conclude reads as machine-wide. Finders about a single name must set
// the hosts themselves, or their verdict would cover everything above its layer.
Verdict Machine(std::string code, Layer layer) {
  Verdict v;
  v.code = std::move(code);
  v.layer = layer;
  return v;
}

// The expected answer "STATUS" or "STATUS BODY"; nullopt when the setting
// cannot be read.
struct ExpectedAnswer {
  long status = 0;
  // Absent means that the body is not compared; present but empty means that the answer's body
  // must be empty too. "204" gives the first, "204 " with its trailing space the second.
  std::optional<std::string> body;
};
std::optional<ExpectedAnswer> ReadExpected(const std::string& text) {
  const auto space = text.find(' ');
  // Without a space the position is npos and substr takes the whole text, so a bare status passes
  // through the same check.
  const std::string number = text.substr(0, space);
  // Three digits exactly: "200 Success" is read as 200 with the body "Success", while "20x" or an
  // empty setting gives nullopt. After this check strtol cannot fail or overflow.
  if (number.size() != 3 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  ExpectedAnswer out;
  out.status = std::strtol(number.c_str(), nullptr, 10);
  if (space != std::string::npos) out.body = text.substr(space + 1);
  return out;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // The text holds at least one other character by now, so the search from the end finds one and
  // the length is at least 1.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::optional<Verdict> FindNoNetwork(const MachineNetworkFacts& facts) {
  // When the adapters could not be read, an empty list proves nothing, so the error rules the
  // finding out. A link-local address is enough to pass here; that case belongs to FindNoAddress.
  if (!facts.adapters_error.empty() || !UsableAddresses(facts).empty()) return std::nullopt;
  Verdict v = Machine("no-network", Layer::Link);
  v.sentence_zh = "本机没有已连接并有地址的网卡：网线未插好或 Wi-Fi 未连接。";
  v.sentence_en =
      "No network adapter is connected with an address: the cable is out or the Wi-Fi is not connected.";
  v.fix_zh = "插好网线或连接 Wi-Fi。";
  v.fix_en = "Connect the cable or the Wi-Fi.";
  v.facts = {{"adapters", AdaptersFact(facts)}};
  return v;
}

std::optional<Verdict> FindNoAddress(const MachineNetworkFacts& facts) {
  const auto addresses = UsableAddresses(facts);
  // The empty test is needed because all_of holds for an empty list, which would turn a missing
  // network into a missing address. A single address of another kind ends the finding.
  if (addresses.empty() || !std::all_of(addresses.begin(), addresses.end(), [](const std::string& a) {
        return ClassifyAddress(a) == AddressKind::LinkLocal;
      }))
    return std::nullopt;
  Verdict v = Machine("no-address", Layer::Link);
  v.sentence_zh =
      fmt::format("网卡只有本地链路地址（{}）：没有收到路由器（DHCP）分配的地址。", JoinList(addresses));
  v.sentence_en =
      fmt::format("The adapters have link-local addresses only ({}): no address came from the router (DHCP).",
                  JoinList(addresses));
  v.fix_zh = "重启路由器，或重新获取 IP 地址。";
  v.fix_en = "Restart the router, or renew the address.";
  v.facts = {{"adapters", AdaptersFact(facts)}};
  return v;
}

std::optional<Verdict> FindNoGateway(const MachineNetworkFacts& facts) {
  const auto addresses = UsableAddresses(facts);
  // With link-local addresses alone a missing gateway is only a consequence, and FindNoAddress
  // names the cause.
  const bool routable = std::any_of(addresses.begin(), addresses.end(), [](const std::string& a) {
    return ClassifyAddress(a) != AddressKind::LinkLocal;
  });
  if (!routable || !Gateways(facts).empty()) return std::nullopt;
  Verdict v = Machine("no-gateway", Layer::Gateway);
  v.sentence_zh =
      fmt::format("本机有地址（{}），但没有默认网关：无法到达本地网络以外。", JoinList(addresses));
  v.sentence_en = fmt::format(
      "The computer has an address ({}) but no default gateway: nothing beyond the local network can be "
      "reached.",
      JoinList(addresses));
  v.fix_zh = "检查网络设置（网关应为自动获取）。";
  v.fix_en = "Check the network settings (the gateway should be set automatically).";
  v.facts = {{"adapters", AdaptersFact(facts)}, {"gateways", "none"}};
  return v;
}

std::optional<Verdict> FindGatewaySilent(const MachineNetworkFacts& facts,
                                         const MachineNetworkContext& context) {
  const net::EchoFacts& echo = facts.gateway_echo;
  // Silence is shown only by requests that were really sent; a probe that did not run leaves the
  // received count at zero without meaning anything. One reply out of several is enough to clear
  // the gateway.
  if (!echo.ran || echo.sent == 0 || echo.received > 0) return std::nullopt;
  // A gateway that ignores echo requests is not silent when anything beyond it answers.
  if (facts.beyond_echo.received > 0 || facts.portal.answered || context.product_host_answered)
    return std::nullopt;
  // Nor when a DNS server off this machine answered anything (a local
  // caching resolver answers for itself).
  for (const auto& s : facts.dns_answers) {
    if (ClassifyAddress(s.server) == AddressKind::Loopback) continue;
    for (const auto* results : {&s.udp, &s.tcp}) {
      for (const auto& r : *results) {
        // Any other outcome is a reply that came back through the network, and so is proof of a
        // working path. Even the answer that a name does not exist counts.
        if (r.outcome != net::DnsOutcome::NoAnswer && r.outcome != net::DnsOutcome::Error)
          return std::nullopt;
      }
    }
  }
  Verdict v = Machine("gateway-silent", Layer::Gateway);
  v.sentence_zh =
      fmt::format("默认网关 {} 没有回应 {} 个 ping 请求，网关以外也没有任何回应：路由器没有工作。",
                  echo.target, echo.sent);
  v.sentence_en = fmt::format(
      "The default gateway {} answered none of {} echo requests, and nothing beyond it answers: the router "
      "is not "
      "working.",
      echo.target, echo.sent);
  v.fix_zh = "重启路由器。";
  v.fix_en = "Restart the router.";
  v.facts = {{"gateway echo", fmt::format("{}: {} of {} answered", echo.target, echo.received, echo.sent)}};
  // The facts beyond the gateway are added only where a target was set, so the verdict does not
  // list a probe that had none.
  if (!facts.beyond_echo.target.empty()) {
    v.facts.emplace_back(
        "beyond echo",
        fmt::format("{}: {} of {} answered{}", facts.beyond_echo.target, facts.beyond_echo.received,
                    facts.beyond_echo.sent,
                    facts.beyond_echo.error.empty() ? "" : " (" + facts.beyond_echo.error + ")"));
  }
  if (!facts.portal.url.empty())
    v.facts.emplace_back("portal probe", facts.portal.error.empty() ? "no answer" : facts.portal.error);
  return v;
}

std::optional<Verdict> FindDnsNone(const MachineNetworkFacts& facts) {
  // A failure to read the settings also leaves the list empty, and must not be told as a missing
  // server.
  if (!facts.dns_servers.empty() || !facts.dns_servers_error.empty()) return std::nullopt;
  Verdict v = Machine("dns-none", Layer::Dns);
  v.sentence_zh = "本机没有设置 DNS 服务器：无法把网址解析为地址。";
  v.sentence_en = "No DNS server is configured: no name can be turned into an address.";
  v.fix_zh = "设置 DNS 服务器（自动获取）。";
  v.fix_en = "Set a DNS server (automatic).";
  v.facts = {{"dns servers", "none"}};
  return v;
}

std::optional<Verdict> FindDnsSilent(const MachineNetworkFacts& facts) {
  // With no server asked, the loop below would find nothing against the verdict and report an
  // empty list of servers as down.
  if (facts.dns_answers.empty()) return std::nullopt;
  const auto silent = [](const std::vector<net::DnsQueryResult>& results) {
    // An empty list is not silence: a transport that was never tried says nothing about the
    // server. An outcome of Error does not count as silence either, since the fault may lie on
    // this side.
    return !results.empty() && std::all_of(results.begin(), results.end(), [](const net::DnsQueryResult& r) {
      return r.outcome == net::DnsOutcome::NoAnswer;
    });
  };
  std::vector<std::string> servers;
  for (const auto& s : facts.dns_answers) {
    // Each server must be silent over both UDP and TCP. The first one that is not ends the finding
    // for the whole machine, because lookups can still work through it.
    if (!silent(s.udp) || !silent(s.tcp)) return std::nullopt;
    servers.push_back(s.server);
  }
  Verdict v = Machine("dns-silent", Layer::Dns);
  const std::string list = JoinList(servers);
  v.sentence_zh = fmt::format("DNS 服务器 {} 没有回应（UDP 和 TCP 均无应答）：DNS 服务器没有工作。", list);
  v.sentence_en = fmt::format("The DNS server {} gives no answer (over UDP nor TCP): it is down.", list);
  // Replaces the English sentence by its plural form; the Chinese one reads the same for one
  // server or several.
  if (servers.size() > 1) {
    v.sentence_en =
        fmt::format("None of the DNS servers {} gives an answer (over UDP nor TCP): they are down.", list);
  }
  v.fix_zh = "DNS 服务器没有工作：重启路由器，或换用其他 DNS 服务器。";
  v.fix_en = "The DNS server is down: restart the router, or set another DNS server.";
  v.facts = {{"dns servers", list}, {"answer", "none over UDP and TCP"}};
  return v;
}

std::vector<Verdict> FindDnsNxdomain(const MachineNetworkFacts& facts) {
  std::vector<Verdict> out;
  for (const auto& name : facts.names) {
    // A name set in the hosts file is reported by FindDnsWrongAddress, where removing the line is
    // the fix, so what the DNS servers say of it is passed over here.
    if (!name.hosts_lines.empty()) continue;
    std::vector<std::string> servers;
    for (const auto& s : facts.dns_answers) {
      for (const auto* results : {&s.udp, &s.tcp}) {
        for (const auto& r : *results) {
          // One such answer is enough, even if another server knows the name. A server that gives
          // it over both UDP and TCP is listed once.
          if (r.host == name.host && r.outcome == net::DnsOutcome::NoSuchName &&
              std::find(servers.begin(), servers.end(), s.server) == servers.end())
            servers.push_back(s.server);
        }
      }
    }
    // No server denied the name, so it gets no verdict; the other names are still looked at.
    if (servers.empty()) continue;
    const std::string list = JoinList(servers);
    Verdict v = Machine("dns-nxdomain", Layer::Dns);
    v.hosts = {name.host};
    v.sentence_zh = fmt::format("DNS 服务器 {} 回答 {} 不存在：这个网络的 DNS 过滤了产品的网址，或不认识它。",
                                list, name.host);
    v.sentence_en = fmt::format(
        "The DNS server {} answers that {} does not exist: the DNS of this network filters or does not know "
        "the "
        "product's names.",
        list, name.host);
    v.fix_zh = "换用其他 DNS 服务器，或联系网络管理员。";
    v.fix_en = "Set another DNS server, or contact the network's administrator.";
    v.facts = {{"dns servers", list}, {"answer", "NXDOMAIN"}};
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<Verdict> FindDnsWrongAddress(const MachineNetworkFacts& facts, bool portal_found) {
  std::vector<Verdict> out;
  for (const auto& name : facts.names) {
    Verdict v = Machine("dns-wrong-address", Layer::Dns);
    v.hosts = {name.host};
    // The hosts file is checked first because its lines explain the wrong address whatever the DNS
    // servers answer. All lines for the name go into one verdict, parted by " | ".
    if (!name.hosts_lines.empty()) {
      const std::string lines = JoinList(name.hosts_lines, " | ");
      v.sentence_zh =
          fmt::format("hosts 文件（{}）中的一行把 {} 指向别处：“{}”。", facts.hosts_file, name.host, lines);
      v.sentence_en = fmt::format("A line of the hosts file ({}) points {} elsewhere: \"{}\".",
                                  facts.hosts_file, name.host, lines);
      v.fix_zh = "删除 hosts 文件中的这一行。";
      v.fix_en = "Remove the line from the hosts file.";
      v.facts = {{"hosts file", facts.hosts_file}, {"hosts line", lines}};
      out.push_back(std::move(v));
      continue;
    }
    // The system resolver's answer, or where it gave none a server's direct one.
    std::vector<std::string> wrong_servers;
    std::vector<std::string> addresses_seen;
    // Declared inside the loop over the names, so a private address seen for one name cannot
    // silence the finding for the next.
    bool any_private = false;
    // True when the list has addresses and each one is loopback, unspecified or private; one
    // public address among them makes the list usable. As a side effect it notes that a private
    // address was seen, which the portal test below reads.
    const auto wrong = [&any_private](const std::vector<std::string>& addresses) {
      return !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), [&](const std::string& a) {
        const AddressKind kind = ClassifyAddress(a);
        any_private = any_private || kind == AddressKind::Private;
        return kind == AddressKind::Loopback || kind == AddressKind::Unspecified ||
               kind == AddressKind::Private;
      });
    };
    for (const auto& s : facts.dns_answers) {
      for (const auto* results : {&s.udp, &s.tcp}) {
        for (const auto& r : *results) {
          // The host is compared first so that wrong() runs only on answers for this name and its
          // note about private addresses stays about this name.
          if (r.host != name.host || !wrong(r.addresses)) continue;
          if (std::find(wrong_servers.begin(), wrong_servers.end(), s.server) == wrong_servers.end())
            wrong_servers.push_back(s.server);
          // The first wrong answer serves as the example in the sentence; the system resolver's
          // own addresses replace it below where there are any.
          if (addresses_seen.empty()) addresses_seen = r.addresses;
        }
      }
    }
    // What the system resolver returned is what programs on this machine get, so it decides. If it
    // holds a usable address the name is dropped, even though a server asked directly gave a wrong
    // one.
    if (name.answered && !name.addresses.empty()) {
      if (!wrong(name.addresses)) continue;
      addresses_seen = name.addresses;
    } else if (wrong_servers.empty()) {
      // Neither the system nor any server gave a wrong address, so a name that simply did not
      // resolve is left to the other DNS findings.
      continue;
    }
    // A network that wants a sign-in may answer names with its own private address, and the portal
    // verdict already explains that. Wrong answers of loopback or unspecified addresses alone are
    // still reported.
    if (portal_found && any_private) continue;
    // The system's answer can be wrong while no server asked directly gave a wrong one. The
    // configured servers are then named instead, and "?" when that list is empty.
    const std::string servers = !wrong_servers.empty()      ? JoinList(wrong_servers)
                                : facts.dns_servers.empty() ? std::string("?")
                                                            : JoinList(facts.dns_servers);
    const std::string addresses = JoinList(addresses_seen);
    v.sentence_zh = fmt::format("DNS 服务器（{}）把 {} 解析为本机或内网地址 {}：这是 DNS 过滤或错误的设置。",
                                servers, name.host, addresses);
    v.sentence_en = fmt::format(
        "The DNS server ({}) resolves {} to {}, a loopback, unspecified or private address: a DNS filter or "
        "a wrong "
        "setting.",
        servers, name.host, addresses);
    v.fix_zh = "关闭 DNS 过滤，或换用其他 DNS 服务器。";
    v.fix_en = "Turn off the DNS filter, or set another DNS server.";
    v.facts = {{"dns servers", servers}, {"addresses", addresses}};
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<Verdict> FindCaptivePortal(const MachineNetworkFacts& facts) {
  const net::PortalProbeFacts& p = facts.portal;
  if (!p.answered) return std::nullopt;  // an error says nothing about a sign-in page
  const auto expected = ReadExpected(p.expected);
  // Without a readable expectation any answer would look foreign, so nothing is concluded.
  if (!expected) return std::nullopt;
  // The status must match, and the body only where one is expected, with the white space around it
  // ignored. Expecting "200 Success", a 200 with "Success" and a line break is known; a 302, or a
  // 200 with a page of HTML, is not.
  const bool known =
      p.status == expected->status && (!expected->body || Trimmed(p.body) == Trimmed(*expected->body));
  if (known) return std::nullopt;
  // A redirect target says more than the status, so it is preferred as the recorded answer.
  const std::string where = !p.location.empty() ? p.location : fmt::format("HTTP {}", p.status);
  Verdict v = Machine("captive-portal", Layer::Portal);
  if (!p.location.empty()) {
    v.sentence_zh = fmt::format("网络拦截了网页请求，并转到登录页面 {}：需要先登录这个网络。", p.location);
    v.sentence_en = fmt::format(
        "The network diverts web requests to a sign-in page at {}: it wants a sign-in first.", p.location);
  } else {
    v.sentence_zh =
        fmt::format("网络用另一个页面（HTTP {}）回答了网页请求：可能需要先登录这个网络。", p.status);
    v.sentence_en = fmt::format(
        "The network answers web requests with another page (HTTP {}): it probably wants a sign-in first.",
        p.status);
  }
  v.fix_zh = "打开浏览器，登录这个网络。";
  v.fix_en = "Open a browser and sign in to the network.";
  v.facts = {{"portal probe", p.url}, {"expected", p.expected}, {"answer", where}};
  return v;
}

std::vector<Verdict> FindIpv6Broken(const MachineNetworkFacts& facts) {
  std::vector<Verdict> out;
  for (const auto& f : facts.families) {
    // The contrast is the evidence: IPv6 fails where IPv4 to the same host works. When both fail,
    // the cause is not IPv6 and nothing is given here.
    if (f.v6.ok || !f.v4.ok) continue;
    // Each verdict in this list holds exactly one host, so front() is valid and comparing it is
    // enough. The first failing pair of a host is reported, later ones are dropped.
    if (std::any_of(out.begin(), out.end(), [&](const Verdict& v) { return v.hosts.front() == f.host; }))
      continue;
    Verdict v = Machine("ipv6-broken", Layer::Connection);
    v.hosts = {f.host};
    v.sentence_zh =
        fmt::format("{} 的 IPv6 地址 {} 无法连接（{}），IPv4 地址 {} 可以连接：这个网络的 IPv6 线路不通。",
                    f.host, f.v6_address, f.v6.error, f.v4_address);
    v.sentence_en = fmt::format(
        "{} cannot be reached over IPv6 at {} ({}), but over IPv4 at {} it can: the IPv6 path of this "
        "network is "
        "broken.",
        f.host, f.v6_address, f.v6.error, f.v4_address);
    v.fix_zh = "这个网络的 IPv6 线路不通（产品仍可通过 IPv4 连接）；可联系网络管理员。";
    v.fix_en = "The IPv6 path of this network is broken (the product can still connect over IPv4).";
    // The brackets keep the colons of the IPv6 address apart from the one before the port.
    v.facts = {{"ipv6 connect", fmt::format("[{}]:{} {}", f.v6_address, f.port, f.v6.error)},
               {"ipv4 connect", fmt::format("{}:{} connected", f.v4_address, f.port)}};
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<Verdict> FindMtuBlackhole(const MachineNetworkFacts& facts) {
  std::vector<Verdict> out;
  for (const auto& s : facts.segments) {
    // All three are needed: the full-size handshake stalls, a second try was made, and that try
    // passes with small segments. If the small one fails too, packet size is not shown to be the
    // cause.
    if (!s.full.stalled || !s.retried || !s.small.passed) continue;
    // One verdict per host, from its first matching entry, though a host may have been tried at
    // several addresses.
    if (std::any_of(out.begin(), out.end(), [&](const Verdict& v) { return v.hosts.front() == s.host; }))
      continue;
    Verdict v = Machine("mtu-blackhole", Layer::Connection);
    v.hosts = {s.host};
    v.sentence_zh = fmt::format(
        "与 {} 的连接已建立，但 TLS 握手停住了；限制数据包大小（{} "
        "字节）后握手成功：途中的隧道或路由器丢弃了大数据包。",
        s.host, s.small_segment);
    v.sentence_en = fmt::format(
        "The connection to {} is made but its TLS handshake stalls; with segments of at most {} bytes it "
        "passes: a "
        "tunnel or router on the way drops large packets.",
        s.host, s.small_segment);
    v.fix_zh = "隧道或路由器丢弃了大数据包：调小 MTU，或联系网络管理员。";
    v.fix_en =
        "A tunnel or router drops large packets: lower the MTU, or contact the network's administrator.";
    v.facts = {{"handshake", fmt::format("{}:{} at {}: {}", s.host, s.port, s.address, s.full.error)},
               {"small segments", fmt::format("{} bytes: passed", s.small_segment)}};
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<Verdict> FindMachineNetworkFaults(const MachineNetworkFacts& facts,
                                              const MachineNetworkContext& context) {
  // The machine-wide findings say nothing about hosts on this machine.
  if (facts.product_on_this_machine) {
    // Of all the findings only the sign-in page is still looked for here, so the DNS, IPv6 and
    // packet size checks are skipped as well.
    std::vector<Verdict> out;
    if (auto portal = FindCaptivePortal(facts)) out.push_back(std::move(*portal));
    return out;
  }
  // The order in the braces is the priority, lowest layer first. All six are worked out before the
  // loop starts, which costs little as they only read facts. The elements of such a list are
  // const, so the chosen verdict is copied out, not moved.
  for (const auto& lowest : {FindNoNetwork(facts), FindNoAddress(facts), FindNoGateway(facts),
                             FindGatewaySilent(facts, context), FindDnsNone(facts), FindDnsSilent(facts)}) {
    // Stops here on purpose: with no address, gateway or DNS server the later checks would only
    // report consequences of this fault.
    if (lowest) return {*lowest};
  }
  // Worked out before the DNS findings because FindDnsWrongAddress needs to know of it, but added
  // after them.
  auto portal = FindCaptivePortal(facts);
  std::vector<Verdict> out = FindDnsNxdomain(facts);
  for (auto& v : FindDnsWrongAddress(facts, portal.has_value())) out.push_back(std::move(v));
  if (portal) out.push_back(std::move(*portal));
  for (auto& v : FindIpv6Broken(facts)) out.push_back(std::move(v));
  for (auto& v : FindMtuBlackhole(facts)) out.push_back(std::move(v));
  return out;
}

}  // namespace pelmo::diagnosis
