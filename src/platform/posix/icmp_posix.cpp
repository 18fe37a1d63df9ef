// Raw ICMP endpoints and name resolution on POSIX systems. Opening a raw
// socket needs root or CAP_NET_RAW.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/icmp.hpp"

namespace pelmo::platform {
namespace {

// Reads errno, so it has to run before another library call can change it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Owns the list that getaddrinfo allocates. out() should be filled only once, since a second fill
// would lose the first list without freeing it.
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

// Owns a descriptor and closes it once; copying is disabled because two owners would close the
// same number twice. A negative value means there is nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// A raw socket paired with one destination. The socket is not connected, so only Send uses the
// stored address; Receive can return ICMP messages from other hosts or meant for other programs,
// and the caller has to match replies itself.
class PosixEchoSocket final : public EchoSocket {
 public:
  PosixEchoSocket(int fd, sockaddr_storage to, socklen_t to_len, bool v6)
      : fd_(fd), to_(to), to_len_(to_len), v6_(v6) {}

  // The kernel adds the IP header. It also fills in the checksum for ICMPv6, but an ICMPv4 message
  // must already carry its own.
  Status Send(const std::vector<std::uint8_t>& message) override {
    const auto n = ::sendto(fd_.get(), message.data(), message.size(), 0,
                            reinterpret_cast<const sockaddr*>(&to_), to_len_);
    if (n < 0) return Error{ErrnoText("sendto")};
    return Ok{};
  }

  // An empty optional means that no message was read: the wait ran out, a signal interrupted it,
  // or the data was gone by the time of the read. It can therefore come back early, and a caller
  // with a deadline must measure time itself. A negative wait would make poll block without limit.
  Result<std::optional<std::vector<std::uint8_t>>> Receive(std::chrono::milliseconds wait) override {
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno == EINTR) return std::optional<std::vector<std::uint8_t>>{};
      return Error{ErrnoText("poll")};
    }
    if (ready == 0) return std::optional<std::vector<std::uint8_t>>{};
    // An IP packet is at most 65535 bytes long, so recv never cuts one short here.
    std::vector<std::uint8_t> buf(65536);
    const auto n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return std::optional<std::vector<std::uint8_t>>{};
      }
      return Error{ErrnoText("recv")};
    }
    buf.resize(static_cast<std::size_t>(n));
    // A raw ICMPv4 socket hands over the IP header first.
    if (!v6_) buf = StripIpv4Header(std::move(buf));
    return std::optional<std::vector<std::uint8_t>>{std::move(buf)};
  }

 private:
  Fd fd_;
  sockaddr_storage to_;
  socklen_t to_len_;
  bool v6_;
};

}  // namespace

Result<EchoTarget> ResolveEchoTarget(const std::string& host) {
  if (host.empty()) return Error{"addr cannot be empty"};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_RAW;
  AddrInfo list;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, list.out());
  if (rc != 0) {
    // EAI_SYSTEM means the actual reason is in errno; the other codes have their own texts.
    return Error{"lookup " + host + ": " + (rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc))};
  }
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
  const void* raw =
      chosen->ai_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr);
  if (::inet_ntop(chosen->ai_family, raw, text, sizeof text) == nullptr) return Error{ErrnoText("inet_ntop")};
  return EchoTarget{text, chosen->ai_family == AF_INET6};
}

// The address is parsed before the socket is opened, so a malformed one is reported as such even
// to a caller without the right to open raw sockets.
Result<std::unique_ptr<EchoSocket>> OpenEchoSocket(const EchoTarget& target, const EchoParams& params) {
  const int ttl = params.ttl;
  // Zeroing also sets the port to 0. Linux refuses a raw IPv6 send whose port field is neither 0
  // nor the socket's protocol.
  sockaddr_storage to{};
  socklen_t to_len = 0;
  if (target.v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&to);
    a->sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, target.address.c_str(), &a->sin6_addr) != 1) {
      return Error{"invalid address " + target.address};
    }
    to_len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&to);
    a->sin_family = AF_INET;
    if (::inet_pton(AF_INET, target.address.c_str(), &a->sin_addr) != 1) {
      return Error{"invalid address " + target.address};
    }
    to_len = sizeof(sockaddr_in);
  }
  const int family = target.v6 ? AF_INET6 : AF_INET;
  const int proto = target.v6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
  const int fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, proto);
  if (fd < 0) return Error{ErrnoText(target.v6 ? "open raw ICMPv6 socket" : "open raw ICMPv4 socket")};
  // The object takes over the descriptor at once, so the error return below closes it.
  auto socket = std::make_unique<PosixEchoSocket>(fd, to, to_len, target.v6);
  const int hops = ttl;
  const int rc = target.v6 ? ::setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops)
                           : ::setsockopt(fd, IPPROTO_IP, IP_TTL, &hops, sizeof hops);
  // The error text is built before `socket` is destroyed, so errno still belongs to setsockopt and
  // not to close.
  if (rc != 0) return Error{ErrnoText("setsockopt ttl")};
  return std::unique_ptr<EchoSocket>(std::move(socket));
}

}  // namespace pelmo::platform
