// Raw ICMP endpoints and name resolution on Winsock. Raw sockets need an
// elevated process. IPv4 raw sockets deliver the IP header first; ICMPv6 raw
// sockets deliver the ICMPv6 message, and the stack fills in its checksum.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/icmp.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform {
namespace {

std::string WsaText(const char* what, int code) {
  return std::string(what) + ": " + win::ErrorText(static_cast<DWORD>(code));
}

// Keeps Winsock initialised while an owner lives (WSAStartup is counted).
class WinsockUser {
 public:
  WinsockUser() {
    WSADATA data{};
    // WSAStartup returns its error; WSAGetLastError is not usable before it
    // has succeeded.
    error_ = ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() {
    if (ok()) ::WSACleanup();
  }
  WinsockUser(const WinsockUser&) = delete;
  WinsockUser& operator=(const WinsockUser&) = delete;
  [[nodiscard]] bool ok() const { return error_ == 0; }
  [[nodiscard]] int error() const { return error_; }

 private:
  int error_ = WSANOTINITIALISED;
};

class AddrInfo {
 public:
  AddrInfo() = default;
  ~AddrInfo() {
    if (list_ != nullptr) ::freeaddrinfo(list_);
  }
  AddrInfo(const AddrInfo&) = delete;
  AddrInfo& operator=(const AddrInfo&) = delete;
  addrinfo** out() { return &list_; }
  [[nodiscard]] const addrinfo* get() const { return list_; }

 private:
  addrinfo* list_ = nullptr;
};

class SocketOwner {
 public:
  explicit SocketOwner(SOCKET s) : s_(s) {}
  ~SocketOwner() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  SocketOwner(const SocketOwner&) = delete;
  SocketOwner& operator=(const SocketOwner&) = delete;
  [[nodiscard]] SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

class WinEchoSocket final : public EchoSocket {
 public:
  WinEchoSocket(std::unique_ptr<WinsockUser> wsa, SOCKET s, sockaddr_storage to, int to_len, bool v6)
      : wsa_(std::move(wsa)), s_(s), to_(to), to_len_(to_len), v6_(v6) {}

  Status Send(const std::vector<std::uint8_t>& message) override {
    const int n = ::sendto(s_.get(), reinterpret_cast<const char*>(message.data()),
                           static_cast<int>(message.size()), 0, reinterpret_cast<const sockaddr*>(&to_), to_len_);
    if (n == SOCKET_ERROR) return Error{WsaText("sendto", ::WSAGetLastError())};
    return Ok{};
  }

  Result<std::optional<std::vector<std::uint8_t>>> Receive(std::chrono::milliseconds wait) override {
    WSAPOLLFD p{};
    p.fd = s_.get();
    p.events = POLLRDNORM;
    const int ready = ::WSAPoll(&p, 1, static_cast<INT>(wait.count()));
    if (ready == SOCKET_ERROR) return Error{WsaText("WSAPoll", ::WSAGetLastError())};
    if (ready == 0) return std::optional<std::vector<std::uint8_t>>{};
    std::vector<std::uint8_t> buf(65536);
    const int n = ::recv(s_.get(), reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()), 0);
    if (n == SOCKET_ERROR) {
      const int code = ::WSAGetLastError();
      // WSAEMSGSIZE cannot happen with this buffer; a time-out or a reset
      // caused by an ICMP error is "no packet yet".
      if (code == WSAEWOULDBLOCK || code == WSAETIMEDOUT || code == WSAECONNRESET || code == WSAEINTR) {
        return std::optional<std::vector<std::uint8_t>>{};
      }
      return Error{WsaText("recv", code)};
    }
    buf.resize(static_cast<std::size_t>(n));
    // A raw ICMPv4 socket hands over the IP header first.
    if (!v6_) buf = StripIpv4Header(std::move(buf));
    return std::optional<std::vector<std::uint8_t>>{std::move(buf)};
  }

 private:
  std::unique_ptr<WinsockUser> wsa_;  // declared first: released last
  SocketOwner s_;
  sockaddr_storage to_;
  int to_len_;
  bool v6_;
};

}  // namespace

Result<EchoTarget> ResolveEchoTarget(const std::string& host) {
  if (host.empty()) return Error{"addr cannot be empty"};
  WinsockUser wsa;
  if (!wsa.ok()) return Error{WsaText("WSAStartup", wsa.error())};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  AddrInfo list;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, list.out());
  if (rc != 0) return Error{WsaText(("lookup " + host).c_str(), rc)};
  const addrinfo* chosen = nullptr;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      chosen = a;
      break;
    }
    if (a->ai_family == AF_INET6 && chosen == nullptr) chosen = a;
  }
  if (chosen == nullptr) return Error{"lookup " + host + ": no suitable address"};
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = chosen->ai_family == AF_INET
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr);
  if (::inet_ntop(chosen->ai_family, raw, text, sizeof text) == nullptr) {
    return Error{WsaText("inet_ntop", ::WSAGetLastError())};
  }
  return EchoTarget{text, chosen->ai_family == AF_INET6};
}

Result<std::unique_ptr<EchoSocket>> OpenEchoSocket(const EchoTarget& target, int ttl) {
  auto wsa = std::make_unique<WinsockUser>();
  if (!wsa->ok()) return Error{WsaText("WSAStartup", wsa->error())};
  sockaddr_storage to{};
  int to_len = 0;
  if (target.v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&to);
    a->sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, target.address.c_str(), &a->sin6_addr) != 1) {
      return Error{"invalid address " + target.address};
    }
    to_len = static_cast<int>(sizeof(sockaddr_in6));
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&to);
    a->sin_family = AF_INET;
    if (::inet_pton(AF_INET, target.address.c_str(), &a->sin_addr) != 1) {
      return Error{"invalid address " + target.address};
    }
    to_len = static_cast<int>(sizeof(sockaddr_in));
  }
  const int family = target.v6 ? AF_INET6 : AF_INET;
  const int proto = target.v6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
  const SOCKET s = ::WSASocketW(family, SOCK_RAW, proto, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    return Error{WsaText(target.v6 ? "open raw ICMPv6 socket" : "open raw ICMPv4 socket", ::WSAGetLastError())};
  }
  auto socket = std::make_unique<WinEchoSocket>(std::move(wsa), s, to, to_len, target.v6);
  const DWORD hops = static_cast<DWORD>(ttl);
  const int rc = target.v6 ? ::setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, reinterpret_cast<const char*>(&hops),
                                          static_cast<int>(sizeof hops))
                           : ::setsockopt(s, IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&hops),
                                          static_cast<int>(sizeof hops));
  if (rc == SOCKET_ERROR) return Error{WsaText("setsockopt ttl", ::WSAGetLastError())};
  if (!target.v6) {
    // Raw IPv4 sockets on Windows only receive once bound to a local address.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), static_cast<int>(sizeof any)) == SOCKET_ERROR) {
      return Error{WsaText("bind", ::WSAGetLastError())};
    }
  } else {
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), static_cast<int>(sizeof any)) == SOCKET_ERROR) {
      return Error{WsaText("bind", ::WSAGetLastError())};
    }
  }
  return std::unique_ptr<EchoSocket>(std::move(socket));
}

}  // namespace pelmo::platform
