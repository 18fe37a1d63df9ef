#include "net/dns_query.hpp"

#include <ares.h>

#include <mutex>

#include "net/curl_handles.hpp"
#include "platform/socket_poll.hpp"

namespace pelmo::net {
namespace {

using Clock = std::chrono::steady_clock;

// The library's process-wide set-up, once; on Windows Winsock is kept
// initialised by libcurl's global set-up.
bool EnsureAresLibrary() {
  static std::once_flag once;
  static int status = ARES_ENOTINITIALIZED;
  std::call_once(once, [] {
    EnsureCurlGlobal();
    status = ares_library_init(ARES_LIB_INIT_ALL);
  });
  return status == ARES_SUCCESS;
}

class Channel {
 public:
  Channel() = default;
  ~Channel() {
    if (channel_ != nullptr) ares_destroy(channel_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ares_channel* out() { return &channel_; }
  [[nodiscard]] ares_channel get() const { return channel_; }

 private:
  ares_channel channel_ = nullptr;
};

struct Pending {
  DnsQueryResult* result = nullptr;
  char* done = nullptr;
};

DnsOutcome OutcomeOf(int status) {
  switch (status) {
    case ARES_SUCCESS:
      return DnsOutcome::Addresses;
    case ARES_ENODATA:
      return DnsOutcome::NoAddresses;
    case ARES_ENOTFOUND:
      return DnsOutcome::NoSuchName;
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
    case ARES_EFORMERR:
    case ARES_ENOTIMP:
    case ARES_EBADRESP:
      return DnsOutcome::Refused;
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
    case ARES_EDESTRUCTION:
    case ARES_ECANCELLED:
      return DnsOutcome::NoAnswer;
    default:
      return DnsOutcome::Error;
  }
}

void OnAnswer(void* arg, int status, int /*timeouts*/, unsigned char* answer, int length) {
  auto* pending = static_cast<Pending*>(arg);
  DnsQueryResult& r = *pending->result;
  *pending->done = 1;
  r.outcome = OutcomeOf(status);
  r.text = ares_strerror(status);
  if (status != ARES_SUCCESS) return;
  ares_addrttl ttls[16];
  int count = 16;
  hostent* unused = nullptr;
  const int parsed = ares_parse_a_reply(answer, length, &unused, ttls, &count);
  if (parsed == ARES_ENODATA) {
    r.outcome = DnsOutcome::NoAddresses;
    return;
  }
  if (parsed != ARES_SUCCESS) {
    r.outcome = DnsOutcome::Refused;
    r.text = ares_strerror(parsed);
    return;
  }
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    if (ares_inet_ntop(AF_INET, &ttls[i].ipaddr, text, sizeof text) != nullptr)
      r.addresses.emplace_back(text);
  }
  if (r.addresses.empty()) r.outcome = DnsOutcome::NoAddresses;
}

void Fail(std::vector<DnsQueryResult>& results, const std::string& why) {
  for (auto& r : results) {
    r.outcome = DnsOutcome::Error;
    r.text = why;
  }
}

// Runs the queries on a channel of their own that asks `server` alone.
void RunQueries(const ares_addr_node& server, const std::vector<std::string>& hosts, bool tcp,
                std::chrono::milliseconds wait, std::vector<DnsQueryResult>& results) {
  // Declared before the channel, so they outlive it: queries still open end
  // in ARES_EDESTRUCTION (no answer) when the channel goes.
  std::vector<Pending> pending(hosts.size());
  std::vector<char> done(hosts.size(), 0);
  ares_options options{};
  options.flags =
      ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES | ARES_FLAG_NOCHECKRESP | (tcp ? ARES_FLAG_USEVC : 0);
  options.timeout = static_cast<int>(wait.count());
  options.tries = 1;
  Channel channel;
  const int init =
      ares_init_options(channel.out(), &options, ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (init != ARES_SUCCESS) {
    Fail(results, std::string("ares_init_options: ") + ares_strerror(init));
    return;
  }
  // The library takes a non-const list it does not change.
  ares_addr_node node = server;
  if (const int set = ares_set_servers(channel.get(), &node); set != ARES_SUCCESS) {
    Fail(results, std::string("ares_set_servers: ") + ares_strerror(set));
    return;
  }

  for (std::size_t i = 0; i < hosts.size(); ++i) {
    pending[i] = {&results[i], &done[i]};
    ares_query(channel.get(), hosts[i].c_str(), 1 /* C_IN */, 1 /* T_A */, &OnAnswer, &pending[i]);
  }
  const auto all_done = [&] {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (!done[i]) return false;
    }
    return true;
  };

  // The library's sockets, waited on here; its own timeout ends each query,
  // the deadline guards against a library that never calls back.
  const auto deadline = Clock::now() + wait + std::chrono::milliseconds(200);
  while (!all_done() && Clock::now() < deadline) {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.get(), socks, ARES_GETSOCK_MAXNUM);
    std::vector<platform::PolledSocket> polled;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const bool r = ARES_GETSOCK_READABLE(bits, i);
      const bool w = ARES_GETSOCK_WRITABLE(bits, i);
      if (!r && !w) continue;
      platform::PolledSocket s;
      s.handle = static_cast<std::uint64_t>(socks[i]);
      s.want_read = r;
      s.want_write = w;
      polled.push_back(s);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    timeval max{};
    max.tv_sec = static_cast<decltype(max.tv_sec)>(left.count() / 1000);
    max.tv_usec = static_cast<decltype(max.tv_usec)>((left.count() % 1000) * 1000);
    timeval tv{};
    const timeval* next = ares_timeout(channel.get(), &max, &tv);
    const auto step =
        std::chrono::milliseconds(static_cast<long long>(next->tv_sec) * 1000 + next->tv_usec / 1000 + 1);
    auto ready = platform::PollSockets(polled, step);
    if (!ready) {
      Fail(results, ready.error().text);
      return;
    }
    if (ready.value() == 0) {
      ares_process_fd(channel.get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // the timeouts
      continue;
    }
    for (const auto& s : polled) {
      const auto fd = static_cast<ares_socket_t>(s.handle);
      ares_process_fd(channel.get(), s.readable ? fd : ARES_SOCKET_BAD, s.writable ? fd : ARES_SOCKET_BAD);
    }
  }
}

}  // namespace

const char* DnsOutcomeName(DnsOutcome outcome) {
  switch (outcome) {
    case DnsOutcome::Addresses:
      return "addresses";
    case DnsOutcome::NoAddresses:
      return "no IPv4 address";
    case DnsOutcome::NoSuchName:
      return "NXDOMAIN";
    case DnsOutcome::Refused:
      return "error answer";
    case DnsOutcome::NoAnswer:
      return "no answer";
    case DnsOutcome::Error:
      break;
  }
  return "not asked";
}

std::vector<DnsQueryResult> AskDnsServer(const std::string& server, const std::vector<std::string>& hosts,
                                         bool tcp, std::chrono::milliseconds wait) {
  std::vector<DnsQueryResult> results(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) results[i].host = hosts[i];
  if (!EnsureAresLibrary()) {
    Fail(results, "the resolver library did not start");
    return results;
  }

  ares_addr_node node{};
  if (ares_inet_pton(AF_INET, server.c_str(), &node.addr.addr4) == 1) {
    node.family = AF_INET;
  } else if (ares_inet_pton(AF_INET6, server.c_str(), &node.addr.addr6) == 1) {
    node.family = AF_INET6;
  } else {
    Fail(results, "not a server address: " + server);
    return results;
  }

  RunQueries(node, hosts, tcp, wait, results);
  return results;
}

}  // namespace pelmo::net
