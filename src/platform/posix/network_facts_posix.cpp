// Network facts from getifaddrs, /proc/net/route and the resolver's
// configuration file.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/network_facts.hpp"

namespace pelmo::platform {
namespace {

// A family other than IPv4 or IPv6 gives an empty string, because the buffer starts zeroed.
std::string AddressText(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  } else if (sa->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Default routes from the kernel's IPv4 routing table: interface name and
// gateway, the gateway in the table's own (host) byte order as hex.
std::vector<std::pair<std::string, std::string>> DefaultGateways() {
  std::vector<std::pair<std::string, std::string>> out;
  // If the table cannot be opened, the reads below fail at once and the result is empty, so a
  // missing table means no gateways and not an error.
  std::ifstream table("/proc/net/route");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway;
    if (!(fields >> iface >> destination >> gateway) || destination != "00000000") continue;
    const auto raw = static_cast<std::uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16));
    in_addr addr{};
    addr.s_addr = raw;  // already in network order as the kernel prints it
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    out.emplace_back(iface, text);
  }
  return out;
}

// Default routes from the kernel's IPv6 routing table: destination and
// prefix length zero, a next hop that is not "::" (the kernel lists its own
// unreachable default on lo with none). Columns: destination, prefix length,
// source, source prefix length, next hop, metric, use, reference count,
// flags, interface.
std::vector<std::pair<std::string, std::string>> DefaultGateways6() {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream table("/proc/net/ipv6_route");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string destination, length, source, source_length, next_hop, metric, refs, use, flags, iface;
    if (!(fields >> destination >> length >> source >> source_length >> next_hop >> metric >> refs >> use >>
          flags >> iface))
      continue;
    if (destination != std::string(32, '0') || length != "00" || next_hop.size() != 32 ||
        next_hop == std::string(32, '0'))
      continue;
    in6_addr addr{};
    for (std::size_t i = 0; i < 16; ++i)
      addr.s6_addr[i] =
          static_cast<unsigned char>(std::strtoul(next_hop.substr(2 * i, 2).c_str(), nullptr, 16));
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &addr, text, sizeof text);
    out.emplace_back(iface, text);
  }
  return out;
}

}  // namespace

Result<std::vector<AdapterFacts>> ListAdapterFacts() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return Error{std::string("getifaddrs: ") + std::strerror(errno)};
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);
  std::vector<AdapterFacts> out;
  auto adapter = [&out](const std::string& name) -> AdapterFacts& {
    for (auto& a : out) {
      if (a.name == name) return a;
    }
    AdapterFacts& added = out.emplace_back();
    added.name = name;
    return added;
  };
  for (const ifaddrs* i = list.get(); i != nullptr; i = i->ifa_next) {
    AdapterFacts& a = adapter(i->ifa_name);
    a.up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0;
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    a.tunnel = (i->ifa_flags & IFF_POINTOPOINT) != 0;
    if (i->ifa_addr != nullptr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6)) {
      a.addresses.push_back(AddressText(i->ifa_addr));
    }
  }
  for (const auto& [iface, gateway] : DefaultGateways()) adapter(iface).gateways.push_back(gateway);
  for (const auto& [iface, gateway] : DefaultGateways6()) adapter(iface).gateways.push_back(gateway);
  return out;
}

// Keeps the file's order. Comments and other settings fail the first-word test, and a file without
// nameserver lines gives an empty list, not an error.
Result<std::vector<std::string>> MachineDnsServers() {
  std::ifstream conf("/etc/resolv.conf");
  if (!conf) return Error{std::string("/etc/resolv.conf: ") + std::strerror(errno)};
  std::vector<std::string> out;
  std::string line;
  while (std::getline(conf, line)) {
    std::istringstream fields(line);
    std::string word, server;
    if (fields >> word >> server && word == "nameserver") out.push_back(server);
  }
  return out;
}

Result<std::string> WinHttpDefaultProxy() { return Error{"WinHTTP is a Windows facility"}; }

std::string HostsFilePath() { return "/etc/hosts"; }

}  // namespace pelmo::platform
