// A loopback port that drops connection attempts without a namespace: a
// listener with no room in its queue, filled at once and never accepted from.
// The kernel then drops every further SYN to it, so a connect to the port
// waits as behind a firewall that drops packets, until the client's own
// connect limit (or the system's retries, minutes) ends it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/loopback_listener.hpp"

namespace pelmo::test {

class DroppingListener {
 public:
  DroppingListener() {
    if (listener_.port() == 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(listener_.port()));
    // Connections that fill the queue (a backlog of 0 still takes one).
    for (int i = 0; i < 3; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (c < 0) continue;
      (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    port_ = listener_.port();
  }
  ~DroppingListener() {
    for (const int c : fillers_) ::close(c);
  }
  DroppingListener(const DroppingListener&) = delete;
  DroppingListener& operator=(const DroppingListener&) = delete;
  // 0 when the port could not be made.
  [[nodiscard]] int port() const { return port_; }

 private:
  LoopbackListener listener_{0};
  std::vector<int> fillers_;
  int port_ = 0;
};

}  // namespace pelmo::test
