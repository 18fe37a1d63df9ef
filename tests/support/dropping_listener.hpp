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
#include <thread>
#include <vector>

namespace pelmo::test {

class DroppingListener {
 public:
  DroppingListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    auto* any = reinterpret_cast<sockaddr*>(&addr);
    if (fd_ < 0 || ::bind(fd_, any, len) != 0 || ::listen(fd_, 0) != 0 || ::getsockname(fd_, any, &len) != 0)
      return;
    // Connections that fill the queue (a backlog of 0 still takes one).
    for (int i = 0; i < 3; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (c < 0) continue;
      (void)::connect(c, any, len);
      fillers_.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    port_ = ntohs(addr.sin_port);
  }
  ~DroppingListener() {
    for (const int c : fillers_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  DroppingListener(const DroppingListener&) = delete;
  DroppingListener& operator=(const DroppingListener&) = delete;
  // 0 when the port could not be made.
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_;
  std::vector<int> fillers_;
  int port_ = 0;
};

}  // namespace pelmo::test
