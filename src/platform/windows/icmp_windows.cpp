// ICMP echo requests through the ICMP helper API (iphlpapi), as the
// system's own ping sends them: no raw socket, so no administrator rights
// (a program started from Explorer runs with a standard user's token even
// for an administrator, and Windows refuses raw sockets then). Name
// resolution on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers: the helper API's types, then its functions.
// clang-format off
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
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

// The layout of an ICMPv6 echo reply as the ICMP helper API writes it: the
// replying address (packed), the IP status and the round-trip time, with the
// echoed data right after it.
#pragma pack(push, 1)
struct Ipv6AddressEx {
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  USHORT sin6_addr[8];
  ULONG sin6_scope_id;
};
#pragma pack(pop)
struct Icmp6EchoReply {
  Ipv6AddressEx Address;
  ULONG Status;
  unsigned int RoundTripTime;
};

// Closes an ICMP helper handle (IcmpCloseHandle, not CloseHandle).
class IcmpHandle {
 public:
  explicit IcmpHandle(HANDLE h) : h_(h) {}
  ~IcmpHandle() { Close(); }
  IcmpHandle(const IcmpHandle&) = delete;
  IcmpHandle& operator=(const IcmpHandle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void Close() {
    if (valid()) ::IcmpCloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// One echo request in flight: its ICMP header as the run built it, the
// event the system signals when the request is answered, has failed or has
// timed out, and the buffer the system writes the reply (and its I/O status)
// into. The buffer must outlive the request.
struct Pending {
  std::array<std::uint8_t, kEchoHeaderSize> header{};
  win::Handle done;
  std::vector<std::uint64_t> reply;  // 8-byte aligned for the reply record
  [[nodiscard]] DWORD reply_bytes() const { return static_cast<DWORD>(reply.size() * sizeof(std::uint64_t)); }
};

// The echo endpoint on the ICMP helper API (IcmpSendEcho2/Icmp6SendEcho2),
// which, unlike a raw socket, needs no administrator rights. The system
// chooses the identifier and sequence number on the wire and matches each
// reply to its request; the reply handed to the run is the echo reply
// message for that request: its header with the reply type, followed by the
// data that actually came back, so the run's counting rule (identifier,
// tracker in the data, awaited sequence number) applies unchanged.
class HelperEchoSocket final : public EchoSocket {
 public:
  HelperEchoSocket(HANDLE icmp, const EchoTarget& target, const IN_ADDR& v4, const sockaddr_in6& v6,
                   const EchoParams& params)
      : icmp_(icmp),
        v6_(target.v6),
        to4_(v4),
        to6_(v6),
        ttl_(params.ttl),
        deadline_(std::chrono::steady_clock::now() + params.limit) {}

  HelperEchoSocket(const HelperEchoSocket&) = delete;
  HelperEchoSocket& operator=(const HelperEchoSocket&) = delete;

  ~HelperEchoSocket() override {
    // Closing the handle ends what is still in flight; the system still
    // writes each request's status into its buffer and signals its event,
    // so the buffers stay until then. Every request times out by the run's
    // deadline anyway. A request the system never finishes keeps its buffer
    // (leaked on purpose rather than written into after release).
    icmp_.Close();
    const auto give_up = std::max(deadline_, std::chrono::steady_clock::now()) + std::chrono::seconds(2);
    for (auto& p : pending_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
      if (::WaitForSingleObject(p->done.get(), wait) != WAIT_OBJECT_0) (void)p.release();
    }
  }

  Status Send(const std::vector<std::uint8_t>& message) override {
    if (message.size() < kEchoHeaderSize) return Error{"echo request too short"};
    auto p = std::make_unique<Pending>();
    std::copy_n(message.begin(), kEchoHeaderSize, p->header.begin());
    p->done = win::Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!p->done.valid()) return Error{"CreateEvent: " + win::LastErrorText()};
    const std::size_t data_size = message.size() - kEchoHeaderSize;
    // The reply record, the echoed data, room for an ICMP error message
    // (8 bytes) and the I/O status block, as the API asks, with some spare.
    const std::size_t bytes = sizeof(ICMP_ECHO_REPLY) + sizeof(Icmp6EchoReply) + data_size + 8 + 64;
    p->reply.assign((bytes + 7) / 8, 0);

    std::vector<std::uint8_t> data(message.begin() + static_cast<std::ptrdiff_t>(kEchoHeaderSize),
                                   message.end());
    IP_OPTION_INFORMATION options{};
    options.Ttl = static_cast<UCHAR>(ttl_);
    const DWORD timeout = RemainingMs();
    DWORD rc = 0;
    if (v6_) {
      sockaddr_in6 from{};
      from.sin6_family = AF_INET6;
      sockaddr_in6 to = to6_;
      rc = ::Icmp6SendEcho2(icmp_.get(), p->done.get(), nullptr, nullptr, &from, &to, data.data(),
                            static_cast<WORD>(data.size()), &options, p->reply.data(), p->reply_bytes(),
                            timeout);
    } else {
      rc = ::IcmpSendEcho2(icmp_.get(), p->done.get(), nullptr, nullptr, to4_.S_un.S_addr, data.data(),
                           static_cast<WORD>(data.size()), &options, p->reply.data(), p->reply_bytes(),
                           timeout);
    }
    if (rc == 0) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING) {
        return Error{std::string(v6_ ? "Icmp6SendEcho2: " : "IcmpSendEcho2: ") + win::ErrorText(code)};
      }
    }
    // Answered at once or in flight: either way the event tells.
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(p));
    return Ok{};
  }

  Result<std::optional<std::vector<std::uint8_t>>> Receive(std::chrono::milliseconds wait) override {
    // Only this side removes requests, so the handles stay valid while it
    // waits without the lock; a request sent meanwhile is waited for on the
    // next call.
    std::vector<HANDLE> events;
    {
      std::lock_guard lock(mutex_);
      for (const auto& p : pending_) events.push_back(p->done.get());
    }
    const DWORD ms = static_cast<DWORD>(std::max<std::int64_t>(0, wait.count()));
    if (events.empty()) {
      ::Sleep(ms);
      return std::optional<std::vector<std::uint8_t>>{};
    }
    const DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, ms);
    if (got == WAIT_TIMEOUT) return std::optional<std::vector<std::uint8_t>>{};
    if (got >= WAIT_OBJECT_0 + events.size()) return Error{"WaitForMultipleObjects: " + win::LastErrorText()};
    const std::size_t index = got - WAIT_OBJECT_0;
    std::unique_ptr<Pending> p;
    {
      std::lock_guard lock(mutex_);
      p = std::move(pending_[index]);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // A request that failed or timed out is "no packet": it leaves nothing
    // for the run to count.
    auto reply = v6_ ? Reply6(*p) : Reply4(*p);
    return std::optional<std::vector<std::uint8_t>>{std::move(reply)};
  }

 private:
  [[nodiscard]] DWORD RemainingMs() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
            .count();
    return static_cast<DWORD>(std::max<std::int64_t>(1, left));
  }

  // The echo reply message for a finished request; empty when none came.
  static std::vector<std::uint8_t> ReplyMessage(const Pending& p, std::uint8_t type, const std::uint8_t* data,
                                                std::size_t size) {
    std::vector<std::uint8_t> m(p.header.begin(), p.header.end());
    m[0] = type;
    m[1] = 0;
    m.insert(m.end(), data, data + size);
    return m;
  }

  static std::vector<std::uint8_t> Reply4(Pending& p) {
    if (::IcmpParseReplies(p.reply.data(), p.reply_bytes()) == 0) return {};
    const auto* r = reinterpret_cast<const ICMP_ECHO_REPLY*>(p.reply.data());
    if (r->Status != IP_SUCCESS || r->Data == nullptr) return {};
    // The data lies inside the reply buffer; anything else is not trusted.
    const auto* base = reinterpret_cast<const std::uint8_t*>(p.reply.data());
    const auto* data = static_cast<const std::uint8_t*>(r->Data);
    if (data < base || data + r->DataSize > base + p.reply_bytes()) return {};
    return ReplyMessage(p, 0, data, r->DataSize);
  }

  static std::vector<std::uint8_t> Reply6(Pending& p) {
    if (::Icmp6ParseReplies(p.reply.data(), p.reply_bytes()) == 0) return {};
    const auto* r = reinterpret_cast<const Icmp6EchoReply*>(p.reply.data());
    if (r->Status != IP_SUCCESS) return {};
    const auto* data = reinterpret_cast<const std::uint8_t*>(p.reply.data()) + sizeof(Icmp6EchoReply);
    return ReplyMessage(p, 129, data, kEchoDataSize);
  }

  IcmpHandle icmp_;
  bool v6_;
  IN_ADDR to4_;
  sockaddr_in6 to6_;
  int ttl_;
  std::chrono::steady_clock::time_point deadline_;
  // Send (the run's thread) adds requests, Receive (its receive thread)
  // takes finished ones out.
  std::mutex mutex_;
  std::vector<std::unique_ptr<Pending>> pending_;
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
  const void* raw =
      chosen->ai_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr);
  if (::inet_ntop(chosen->ai_family, raw, text, sizeof text) == nullptr) {
    return Error{WsaText("inet_ntop", ::WSAGetLastError())};
  }
  return EchoTarget{text, chosen->ai_family == AF_INET6};
}

Result<std::unique_ptr<EchoSocket>> OpenEchoSocket(const EchoTarget& target, const EchoParams& params) {
  IN_ADDR v4{};
  sockaddr_in6 v6{};
  if (target.v6) {
    v6.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, target.address.c_str(), &v6.sin6_addr) != 1) {
      return Error{"invalid address " + target.address};
    }
  } else if (::inet_pton(AF_INET, target.address.c_str(), &v4) != 1) {
    return Error{"invalid address " + target.address};
  }
  const HANDLE icmp = target.v6 ? ::Icmp6CreateFile() : ::IcmpCreateFile();
  if (icmp == INVALID_HANDLE_VALUE || icmp == nullptr) {
    return Error{std::string(target.v6 ? "Icmp6CreateFile: " : "IcmpCreateFile: ") + win::LastErrorText()};
  }
  return std::unique_ptr<EchoSocket>(std::make_unique<HelperEchoSocket>(icmp, target, v4, v6, params));
}

}  // namespace pelmo::platform
