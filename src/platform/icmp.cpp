// The portable half of the ICMP echo facility: the echo data, the counting
// rule and the run itself. The endpoint and name resolution come from the
// platform implementation (posix/icmp_posix.cpp, windows/icmp_windows.cpp).
#include "platform/icmp.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

namespace pelmo::platform {
namespace {

constexpr std::uint8_t kEchoRequestV4 = 8;
constexpr std::uint8_t kEchoReplyV4 = 0;
constexpr std::uint8_t kEchoRequestV6 = 128;
constexpr std::uint8_t kEchoReplyV6 = 129;

std::uint16_t ReadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// The receive side of a run: a thread takes replies off the socket into an
// inbox until it is stopped or the socket fails.
class Inbox {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Inbox(EchoSocket& socket) : receiver_([this, &socket] { Receive(socket); }) {}
  ~Inbox() { Stop(); }
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Waits until `until`, a reply or the end of receiving, whichever comes
  // first, and offers every reply waiting to `counter`. Returns false once
  // receiving has ended.
  bool WaitAndCount(Clock::time_point until, EchoCounter& counter) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, until, [&] { return !replies_.empty() || ended_; });
    while (!replies_.empty()) {
      counter.Offer(replies_.front());
      replies_.pop_front();
    }
    return !ended_;
  }

  // Ends the receive side; gives the failure that had ended it before, if
  // one had.
  std::optional<Error> Stop() {
    std::optional<Error> failure;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      failure = error_;
    }
    if (receiver_.joinable()) receiver_.join();
    return failure;
  }

 private:
  void Receive(EchoSocket& socket) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      auto got = socket.Receive(std::chrono::milliseconds(100));
      std::lock_guard lock(mutex_);
      if (!got) {
        error_ = got.error();
        ended_ = true;
        wake_.notify_all();
        return;
      }
      if (got.value()) {
        replies_.push_back(std::move(*got.value()));
        wake_.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<std::uint8_t>> replies_;
  bool ended_ = false;
  bool stop_ = false;
  std::optional<Error> error_;
  std::thread receiver_;  // last: it starts once everything above exists
};

class RealIcmpEcho final : public IcmpEcho {
 public:
  Status Resolve(const std::string& host) override {
    auto target = ResolveEchoTarget(host);
    if (!target) return target.error();
    return Ok{};
  }

  EchoOutcome Run(const std::string& host, const EchoParams& params) override {
    auto target = ResolveEchoTarget(host);
    if (!target) return {{}, target.error()};
    auto socket = OpenEchoSocket(target.value(), params);
    if (!socket) return {{}, socket.error()};
    return RunEcho(*socket.value(), target.value().v6, params, RandomEchoIdentity());
  }
};

}  // namespace

std::unique_ptr<IcmpEcho> MakeIcmpEcho() { return std::make_unique<RealIcmpEcho>(); }

EchoIdentity RandomEchoIdentity() {
  std::random_device seed;
  std::mt19937_64 gen((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  EchoIdentity who;
  who.id = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(gen));
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : who.tracker) b = static_cast<std::uint8_t>(byte(gen));
  return who;
}

std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += ReadBe16(data + i);
  if (size % 2 == 1) sum += static_cast<std::uint32_t>(data[size - 1]) << 8;
  while ((sum >> 16) != 0) sum = (sum & 0xffffU) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xffffU);
}

std::vector<std::uint8_t> BuildEchoRequest(bool v6, const EchoIdentity& who, std::uint16_t seq,
                                           std::int64_t send_time_ns) {
  std::vector<std::uint8_t> m(kEchoHeaderSize + kEchoDataSize, 0);
  m[0] = v6 ? kEchoRequestV6 : kEchoRequestV4;
  m[4] = static_cast<std::uint8_t>(who.id >> 8);
  m[5] = static_cast<std::uint8_t>(who.id & 0xff);
  m[6] = static_cast<std::uint8_t>(seq >> 8);
  m[7] = static_cast<std::uint8_t>(seq & 0xff);
  auto t = static_cast<std::uint64_t>(send_time_ns);
  for (int i = 0; i < 8; ++i)
    m[kEchoHeaderSize + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t >> (56 - 8 * i));
  for (std::size_t i = 0; i < who.tracker.size(); ++i) m[kEchoHeaderSize + 8 + i] = who.tracker[i];
  if (!v6) {
    const std::uint16_t sum = InternetChecksum(m.data(), m.size());
    m[2] = static_cast<std::uint8_t>(sum >> 8);
    m[3] = static_cast<std::uint8_t>(sum & 0xff);
  }
  return m;
}

std::vector<std::uint8_t> StripIpv4Header(std::vector<std::uint8_t> packet) {
  if (packet.empty()) return packet;
  const std::size_t ihl = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
  if (ihl > packet.size()) return {};
  packet.erase(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(ihl));
  return packet;
}

bool EchoCounter::Offer(const std::vector<std::uint8_t>& packet) {
  if (packet.size() < kEchoHeaderSize + kEchoDataSize) return false;
  if (packet[0] != (v6_ ? kEchoReplyV6 : kEchoReplyV4)) return false;
  if (ReadBe16(packet.data() + 4) != who_.id) return false;
  for (std::size_t i = 0; i < who_.tracker.size(); ++i) {
    if (packet[kEchoHeaderSize + 8 + i] != who_.tracker[i]) return false;
  }
  const std::uint16_t seq = ReadBe16(packet.data() + 6);
  if (seq >= stats_.sent) return false;  // never asked for
  if (answered_.size() < static_cast<std::size_t>(stats_.sent)) {
    answered_.resize(static_cast<std::size_t>(stats_.sent), false);
  }
  if (answered_[seq]) {
    ++stats_.duplicates;
    return false;
  }
  answered_[seq] = true;
  ++stats_.received;
  return true;
}

EchoOutcome RunEcho(EchoSocket& socket, bool v6, const EchoParams& params, const EchoIdentity& who) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + params.limit;

  Inbox inbox(socket);
  EchoCounter counter(v6, who);
  auto send_next = [&]() -> Status {
    const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto message = BuildEchoRequest(v6, who, static_cast<std::uint16_t>(counter.stats().sent), now_ns);
    auto sent = socket.Send(message);
    // A request counts as awaited once we tried to send it, so the sequence
    // numbers stay one per request whatever the outcome.
    counter.NoteSent();
    return sent;
  };

  if (auto first = send_next(); !first) {
    inbox.Stop();
    return {counter.stats(), first.error()};
  }
  auto next_tick = start + params.interval;
  bool ticking = params.count > 1;
  for (;;) {
    const bool receiving = inbox.WaitAndCount(ticking ? std::min(next_tick, end) : end, counter);
    if (counter.stats().received >= params.count || !receiving) break;
    const auto now = Clock::now();
    if (now >= end) break;
    if (ticking && now >= next_tick) {
      if (counter.stats().sent < params.count) {
        (void)send_next();  // a later send failure does not end the run
        next_tick += params.interval;
      }
      ticking = counter.stats().sent < params.count;
    }
  }
  return {counter.stats(), inbox.Stop()};
}

}  // namespace pelmo::platform
