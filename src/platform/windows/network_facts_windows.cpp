// Network facts from the IP helper API and WinHTTP.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <winhttp.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "platform/network_facts.hpp"
#include "platform/windows/adapter_list.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform {
namespace {

using win::Narrow;

// The text of an IPv4 or IPv6 address, without port or scope id. A null pointer, another family or
// a failed conversion gives "?", so the caller still gets one text for each entry.
std::string AddressText(const SOCKET_ADDRESS& address) {
  wchar_t text[INET6_ADDRSTRLEN] = {};
  const sockaddr* sa = address.lpSockaddr;
  const wchar_t* done = nullptr;
  if (sa != nullptr && sa->sa_family == AF_INET) {
    done = ::InetNtopW(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, std::size(text));
  } else if (sa != nullptr && sa->sa_family == AF_INET6) {
    done =
        ::InetNtopW(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, std::size(text));
  }
  return done != nullptr ? Narrow(text) : std::string("?");
}

// Frees what WinHTTP allocated with GlobalAlloc.
struct GlobalText {
  LPWSTR text = nullptr;
  GlobalText() = default;
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  ~GlobalText() {
    if (text != nullptr) ::GlobalFree(text);
  }
};

}  // namespace

Result<std::vector<AdapterFacts>> ListAdapterFacts() {
  auto list = win::ListAdapters(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_INCLUDE_GATEWAYS);
  if (!list) return list.error();
  std::vector<AdapterFacts> out;
  for (const auto* a = list.value().First(); a != nullptr; a = a->Next) {
    AdapterFacts facts;
    facts.name = a->FriendlyName != nullptr ? Narrow(a->FriendlyName) : std::string();
    facts.up = a->OperStatus == IfOperStatusUp;
    facts.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    facts.tunnel = a->IfType == IF_TYPE_TUNNEL;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next)
      facts.addresses.push_back(AddressText(u->Address));
    for (auto* g = a->FirstGatewayAddress; g != nullptr; g = g->Next)
      facts.gateways.push_back(AddressText(g->Address));
    for (auto* d = a->FirstDnsServerAddress; d != nullptr; d = d->Next) {
      facts.dns_servers.push_back(AddressText(d->Address));
    }
    out.push_back(std::move(facts));
  }
  return out;
}

// Succeeds with an empty list here; the DNS servers are reported per adapter by ListAdapterFacts.
Result<std::vector<std::string>> MachineDnsServers() { return std::vector<std::string>{}; }

// Reads the machine's WinHTTP default, not the user's own proxy settings. A named proxy "p:8080"
// with bypass list "*.lan" gives "proxy p:8080 bypass *.lan"; any other access type gives
// "direct".
Result<std::string> WinHttpDefaultProxy() {
  WINHTTP_PROXY_INFO info{};
  if (!::WinHttpGetDefaultProxyConfiguration(&info))
    return Error{"WinHttpGetDefaultProxyConfiguration: " + win::LastErrorText()};
  GlobalText proxy;
  GlobalText bypass;
  // Both strings get their owners before the next return, so the "direct" path frees them too.
  proxy.text = info.lpszProxy;
  bypass.text = info.lpszProxyBypass;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.text == nullptr)
    return std::string("direct");
  std::string text = "proxy " + Narrow(proxy.text);
  if (bypass.text != nullptr) text += " bypass " + Narrow(bypass.text);
  return text;
}

// Only puts the path together; whether the file exists is not checked.
std::string HostsFilePath() { return Narrow(win::SystemFolder()) + "\\drivers\\etc\\hosts"; }

}  // namespace pelmo::platform
