/*
 * Accepts loopback connections and gives each its own thread, which reads one request head, logs
 * it, applies the refusal switch and then relays bytes between the client and a loopback upstream.
 * The accept thread, the workers and Stop share the sets of open sockets and threads under one
 * mutex. Stop only shuts sockets down to wake blocked threads; the workers close them. A proxy is
 * started once, and stopping it is final.
 */
#include "connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmo::lab {
namespace {

using Json = nlohmann::json;

// Checked before each read, so a head can exceed this by up to one 4096-byte buffer.
constexpr std::size_t kMaxHead = 64 * 1024;

// The "proxy" switches of web-control.json.
Json ProxySwitches(const std::string& state_dir) {
  std::ifstream in(state_dir + "/web-control.json");
  if (!in) return Json::object();
  // With exceptions off, malformed JSON gives a discarded value, which fails is_object and so
  // counts as no switches.
  const Json all = Json::parse(in, nullptr, false);
  if (!all.is_object() || !all.contains("proxy") || !all["proxy"].is_object()) return Json::object();
  return all["proxy"];
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of SIGPIPE.
    const auto n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string Reason(int status) {
  switch (status) {
    case 403:
      return "Forbidden";
    case 407:
      return "Proxy Authentication Required";
    case 502:
      return "Bad Gateway";
    default:
      return "Refused";
  }
}

void Answer(int fd, int status) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  if (status == 407) head += "Proxy-Authenticate: Basic realm=\"pelmo-lab\"\r\n";
  head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
  SendAll(fd, head);
}

// Connects to "host:port" when host is a loopback address (127.x.x.x,
// localhost or [::1]); -1 otherwise or when the connection fails.
int ConnectLoopback(const std::string& authority) {
  // The last colon splits off the port, so "[::1]:8443" gives "[::1]" and 8443.
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = authority.substr(0, colon);
  const int port = std::atoi(authority.c_str() + colon + 1);
  // atoi gives 0 for text that is not a number, so that is turned away here too.
  if (port <= 0 || port > 65535) return -1;
  if (host == "localhost") host = "127.0.0.1";
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (host == "[::1]") {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_addr = in6addr_loopback;
    a6->sin6_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return -1;
    if ((ntohl(a4->sin_addr.s_addr) >> 24U) != 127U) return -1;
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *a4;
  }
  const int fd = socket(addr.ss_family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class Proxy final : public ProxyStandIn {
 public:
  explicit Proxy(std::string state_dir) : state_dir_(std::move(state_dir)) {}
  // The threads use this object's fields, so they must be joined before the fields go.
  ~Proxy() override { Stop(); }
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  bool Start(int port, std::string& why) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // On failure the socket stays in listen_fd_, and the destructor closes it through Stop.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0) {
      why = "cannot bind the proxy to port " + std::to_string(port);
      return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because AcceptLoop needs a listening socket.
    accept_thread_ = std::thread([this] { AcceptLoop(); });
    return true;
  }

  void Stop() override {
    // Makes later calls do nothing, such as the destructor's after an explicit Stop.
    if (stopping_.exchange(true)) return;
    // Wakes the blocked accept. The close waits for the join, so the descriptor number cannot be
    // reused while AcceptLoop still holds it.
    if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    std::vector<std::thread> workers;
    {
      // No new workers can appear once the accept thread has ended. They are joined outside the
      // lock because Forget and LogLine need the mutex to finish.
      std::lock_guard lock(mutex_);
      for (const int fd : open_fds_) shutdown(fd, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
  }

  [[nodiscard]] int Port() const override { return port_; }

 private:
  void AcceptLoop() {
    for (;;) {
      const int client = accept(listen_fd_, nullptr, nullptr);
      if (client < 0 || stopping_) {
        if (client >= 0) close(client);
        return;
      }
      // Held until the thread is stored, so the socket is registered before its worker can forget
      // it.
      std::lock_guard lock(mutex_);
      open_fds_.insert(client);
      workers_.emplace_back([this, client] {
        Serve(client);
        Forget(client);
      });
    }
  }

  void Track(int fd) {
    std::lock_guard lock(mutex_);
    open_fds_.insert(fd);
    // Covers an upstream connected after Stop has gone through open_fds_; without this its relay
    // could hold up the join.
    if (stopping_) shutdown(fd, SHUT_RDWR);
  }

  void Forget(int fd) {
    {
      std::lock_guard lock(mutex_);
      // Erased before the close: once closed, the number may be given to a new connection, whose
      // entry would then be lost.
      open_fds_.erase(fd);
    }
    close(fd);
  }

  void LogLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::ofstream(state_dir_ + "/proxy-requests.log", std::ios::app) << line << "\n";
  }

  // Every return leaves `client` to the calling thread's Forget; an upstream is forgotten here.
  void Serve(int client) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (head.size() > kMaxHead) return;
      const auto n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string first = head.substr(0, head.find("\r\n"));
    LogLine(first);
    std::istringstream words(first);
    std::string method, target, version;
    words >> method >> target >> version;

    const Json sw = ProxySwitches(state_dir_);
    // For example {"proxy":{"refuse":407}} answers 407 after logging but before any upstream
    // connection.
    if (sw.contains("refuse") && sw["refuse"].is_number_integer()) {
      Answer(client, sw["refuse"].get<int>());
      return;
    }
    if (method == "CONNECT") {
      const int upstream = ConnectLoopback(target);
      if (upstream < 0) {
        Answer(client, 502);
        return;
      }
      Track(upstream);
      SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
      // Bytes the client sent after the CONNECT head (a TLS hello) go first.
      const std::string rest = head.substr(head.find("\r\n\r\n") + 4);
      if (rest.empty() || SendAll(upstream, rest)) Relay(client, upstream);
      Forget(upstream);
      return;
    }
    // Absolute form: "GET http://127.0.0.1:port/path HTTP/1.1". The request
    // goes on with "Connection: close", so one request uses one connection.
    const std::string scheme = "http://";
    if (target.rfind(scheme, 0) != 0) {
      Answer(client, 403);
      return;
    }
    const auto slash = target.find('/', scheme.size());
    const std::string authority = target.substr(scheme.size(), slash - scheme.size());
    const int upstream = ConnectLoopback(authority);
    if (upstream < 0) {
      Answer(client, 502);
      return;
    }
    Track(upstream);
    const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    std::string forwarded = method + " " + path + " " + version + "\r\n";
    std::istringstream lines(head.substr(first.size() + 2));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      // Header names are case-insensitive, so only the part before the colon is lowered for
      // comparison.
      const std::string lower = [&] {
        std::string l = line.substr(0, line.find(':'));
        std::transform(l.begin(), l.end(), l.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return l;
      }();
      if (lower == "proxy-connection" || lower == "connection") continue;
      forwarded += line + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n";
    // Body bytes that arrived with the head; Relay carries the rest.
    forwarded += head.substr(head.find("\r\n\r\n") + 4);
    if (SendAll(upstream, forwarded)) Relay(client, upstream);
    Forget(upstream);
  }

  // Copies bytes both ways until either side closes.
  static void Relay(int a, int b) {
    char buf[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
      // Thirty seconds without traffic in either direction also ends the relay.
      if (poll(fds, 2, 30000) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        // Hang-ups and errors go to recv too, so bytes still queued are passed on before the end
        // is seen.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const auto n = recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || !SendAll(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) return;
      }
    }
  }

  std::string state_dir_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  // Guards open_fds_, workers_ and appends to the log.
  std::mutex mutex_;
  std::set<int> open_fds_;
  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<ProxyStandIn> StartProxy(const std::string& state_dir, int port, std::string& why) {
  auto proxy = std::make_unique<Proxy>(state_dir);
  if (!proxy->Start(port, why)) return nullptr;
  return proxy;
}

}  // namespace pelmo::lab
