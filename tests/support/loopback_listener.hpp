// TCP listeners on 127.0.0.1 that never accept: the bound socket alone, at a
// port the system picks, closed when the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmo::test {

// A socket bound to 127.0.0.1 and listening with `backlog`; nothing ever
// accepts or reads from it. port() is 0 when it could not be made.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    auto* any = reinterpret_cast<sockaddr*>(&addr);
    if (fd_ >= 0 && ::bind(fd_, any, len) == 0 && ::listen(fd_, backlog) == 0 &&
        ::getsockname(fd_, any, &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A loopback port that takes connections into its backlog and never reads or
// answers on them (a proxy that never answers CONNECT, a server that never
// answers a request).
class SilentListener : public LoopbackListener {
 public:
  SilentListener() : LoopbackListener(16) {}
};

}  // namespace pelmo::test
