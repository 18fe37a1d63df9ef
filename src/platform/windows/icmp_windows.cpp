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
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/icmp.hpp"
#include "platform/windows/icmp_windows.hpp"
#include "platform/windows/win_util.hpp"
#include "platform/windows/winsock_user.hpp"

namespace pelmo::platform {
namespace {

std::atomic<win::EchoSendHook> echo_send_hook{nullptr};

std::string WsaText(const char* what, int code) {
  return std::string(what) + ": " + win::ErrorText(static_cast<DWORD>(code));
}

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

// One echo request in flight. Each request is a blocking IcmpSendEcho2 /
// Icmp6SendEcho2 call on a thread of its own, which signals `done` when the
// call has returned. The blocking form is used rather than the event form:
// Wine's implementation of the event form writes the I/O status of a
// request that finishes late into heap memory it has already released,
// which corrupts the process heap and crashes the program later. The
// blocking form waits for the request before it releases anything, on
// Windows and on Wine alike.
struct Pending {
  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (worker.joinable()) worker.join();
  }

  std::array<std::uint8_t, kEchoHeaderSize> header{};
  std::vector<std::uint8_t> data;  // the echo data, read by the call
  bool first = false;              // the run's first request
  win::Handle done;
  std::vector<std::uint64_t> reply;  // 8-byte aligned for the reply record
  // Written by the worker before it signals `done`; read after joining it.
  DWORD replies = 0;
  DWORD error = 0;
  std::thread worker;
  [[nodiscard]] DWORD reply_bytes() const { return static_cast<DWORD>(reply.size() * sizeof(std::uint64_t)); }
};

// The statuses of a request that went out and got no echo back from that
// host: it timed out, or the network answered in the host's place
// (destination, protocol or port unreachable, time to live or reassembly
// time exceeded, a parameter problem, source quench; for ICMPv6 also the
// unreachable, time-exceeded and parameter-problem forms of its own). Any
// other status (no route or adapter, no resources, a hardware error, a bad
// request, a buffer too small) says that the request could not be sent.
bool IsNoEchoStatus(DWORD code) {
  switch (code) {
    case IP_REQ_TIMED_OUT:
    case IP_DEST_NET_UNREACHABLE:
    case IP_DEST_HOST_UNREACHABLE:
    case IP_DEST_PROT_UNREACHABLE:
    case IP_DEST_PORT_UNREACHABLE:
    case IP_TTL_EXPIRED_TRANSIT:
    case IP_TTL_EXPIRED_REASSEM:
    case IP_PARAM_PROBLEM:
    case IP_SOURCE_QUENCH:
    case IP_DEST_UNREACHABLE:
    case IP_TIME_EXCEEDED:
    case IP_BAD_HEADER:
    case IP_UNRECOGNIZED_NEXT_HEADER:
    case IP_DEST_SCOPE_MISMATCH:
      return true;
    default:
      return false;
  }
}

// The text of a request's error: an IP status in words of the helper API's
// documentation (its own GetIpErrorString is missing where the tool also
// runs, and the system's message table has other texts under these
// numbers), any other code as the system's message.
std::string EchoErrorText(DWORD code) {
  struct Named {
    DWORD code;
    const char* text;
  };
  static constexpr std::array<Named, 11> kStatuses = {{
      {IP_BUF_TOO_SMALL, "reply buffer too small"},
      {IP_NO_RESOURCES, "no resources"},
      {IP_BAD_OPTION, "bad option"},
      {IP_HW_ERROR, "hardware error"},
      {IP_PACKET_TOO_BIG, "packet too big"},
      {IP_BAD_REQ, "bad request"},
      {IP_BAD_ROUTE, "bad route"},
      {IP_OPTION_TOO_BIG, "option too big"},
      {IP_BAD_DESTINATION, "bad destination"},
      {IP_ICMP_ERROR, "ICMP error"},
      {IP_GENERAL_FAILURE, "general failure"},
  }};
  for (const Named& s : kStatuses) {
    if (s.code == code) return std::string(s.text) + " (IP status " + std::to_string(code) + ")";
  }
  if (code >= IP_STATUS_BASE && code <= IP_GENERAL_FAILURE) return "IP status " + std::to_string(code);
  return win::ErrorText(code);
}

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
    // Every call still in flight returns by its timeout, which ends at the
    // run's deadline; the handle is closed once none uses it any more.
    std::lock_guard lock(mutex_);
    pending_.clear();
  }

  Status Send(const std::vector<std::uint8_t>& message) override {
    if (message.size() < kEchoHeaderSize) return Error{"echo request too short"};
    auto p = std::make_unique<Pending>();
    std::copy_n(message.begin(), kEchoHeaderSize, p->header.begin());
    p->data.assign(message.begin() + static_cast<std::ptrdiff_t>(kEchoHeaderSize), message.end());
    p->done = win::Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!p->done.valid()) return Error{"CreateEvent: " + win::LastErrorText()};
    // The reply record, the echoed data, room for an ICMP error message
    // (8 bytes) and the I/O status block, as the API asks, with some spare.
    const std::size_t bytes = sizeof(ICMP_ECHO_REPLY) + sizeof(Icmp6EchoReply) + p->data.size() + 8 + 64;
    p->reply.assign((bytes + 7) / 8, 0);

    std::lock_guard lock(mutex_);
    p->first = !sent_any_;
    sent_any_ = true;
    Pending* request = p.get();
    try {
      request->worker =
          std::thread([this, request, timeout = RemainingMs()] { Exchange(*request, timeout); });
    } catch (const std::system_error& e) {
      return Error{std::string("echo request thread: ") + e.what()};
    }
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
    p->worker.join();
    if (p->replies == 0) {
      // A request that got no echo leaves nothing for the run to count; the
      // first request that could not be sent (no network, no resources, the
      // system refusing echo requests) ends the run at once.
      if (p->first && !IsNoEchoStatus(p->error)) {
        return Error{std::string(v6_ ? "Icmp6SendEcho2: " : "IcmpSendEcho2: ") + EchoErrorText(p->error)};
      }
      return std::optional<std::vector<std::uint8_t>>{std::vector<std::uint8_t>{}};
    }
    auto reply = v6_ ? Reply6(*p) : Reply4(*p);
    return std::optional<std::vector<std::uint8_t>>{std::move(reply)};
  }

 private:
  // The blocking call of one request, on its own thread.
  void Exchange(Pending& p, DWORD timeout) const {
    IP_OPTION_INFORMATION options{};
    options.Ttl = static_cast<UCHAR>(ttl_);
    const std::function<DWORD()> send = [&]() -> DWORD {
      if (v6_) {
        sockaddr_in6 from{};
        from.sin6_family = AF_INET6;
        sockaddr_in6 to = to6_;
        return ::Icmp6SendEcho2(icmp_.get(), nullptr, nullptr, nullptr, &from, &to, p.data.data(),
                                static_cast<WORD>(p.data.size()), &options, p.reply.data(), p.reply_bytes(),
                                timeout);
      }
      return ::IcmpSendEcho2(icmp_.get(), nullptr, nullptr, nullptr, to4_.S_un.S_addr, p.data.data(),
                             static_cast<WORD>(p.data.size()), &options, p.reply.data(), p.reply_bytes(),
                             timeout);
    };
    const win::EchoSendHook hook = echo_send_hook.load();
    const DWORD rc = hook != nullptr ? hook(send) : send();
    p.replies = rc;
    p.error = rc == 0 ? ::GetLastError() : 0;
    ::SetEvent(p.done.get());
  }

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

  static std::vector<std::uint8_t> Reply4(const Pending& p) {
    const auto* r = reinterpret_cast<const ICMP_ECHO_REPLY*>(p.reply.data());
    if (r->Status != IP_SUCCESS || r->Data == nullptr) return {};
    // The data lies inside the reply buffer; anything else is not trusted.
    const auto* base = reinterpret_cast<const std::uint8_t*>(p.reply.data());
    const auto* data = static_cast<const std::uint8_t*>(r->Data);
    if (data < base || data + r->DataSize > base + p.reply_bytes()) return {};
    return ReplyMessage(p, 0, data, r->DataSize);
  }

  static std::vector<std::uint8_t> Reply6(const Pending& p) {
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
  bool sent_any_ = false;
  std::vector<std::unique_ptr<Pending>> pending_;
};

}  // namespace

win::EchoSendHook win::ReplaceEchoSendHook(EchoSendHook hook) { return echo_send_hook.exchange(hook); }

Result<EchoTarget> ResolveEchoTarget(const std::string& host) {
  if (host.empty()) return Error{"addr cannot be empty"};
  const win::WinsockUser wsa;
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
