// A network namespace of a test's own (needs root and `ip`): made on
// construction, deleted on destruction. Bodies run on a thread that has
// entered it, so the rest of the test process keeps its own network.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace pelmo::test {

// Runs a shell command with its output discarded; its exit status.
inline int Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class NetNamespace {
 public:
  // `prefix` starts the namespace's name; `lo_up` brings its loopback up
  // (false: a machine without any network, not even loopback).
  NetNamespace(const std::string& prefix, bool lo_up)
      : name_(prefix + "-" + std::to_string(::getpid()) + "-" +
              std::to_string(std::random_device{}() % 100000)) {
    made_ = Sh("ip netns add " + name_) == 0;
    lo_ok_ = made_ && (!lo_up || Sh("ip -n " + name_ + " link set lo up") == 0);
  }
  ~NetNamespace() {
    if (made_) Sh("ip netns del " + name_);
  }
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  [[nodiscard]] bool made() const { return made_; }
  // Made, and its loopback as asked.
  [[nodiscard]] bool ok() const { return lo_ok_; }
  [[nodiscard]] const std::string& name() const { return name_; }

  // Runs `command` inside the namespace; its exit status.
  [[nodiscard]] int Exec(const std::string& command) const {
    return Sh("ip netns exec " + name_ + " " + command);
  }

  // Drops incoming packets that match the nft rule `match` ("tcp dport
  // 443", "icmp type echo-request"): a firewall that drops them.
  [[nodiscard]] bool Drop(const std::string& match) const {
    return Exec("nft add table inet pelmo") == 0 &&
           Exec("nft 'add chain inet pelmo in { type filter hook input priority 0; }'") == 0 &&
           Exec("nft add rule inet pelmo in " + match + " drop") == 0;
  }

  // Runs `body` on a thread that has entered the namespace.
  template <class Body>
  void Run(Body body) const {
    std::thread t([&] {
      const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
      ::close(fd);
      body();
    });
    t.join();
  }

 private:
  std::string name_;
  bool made_ = false;
  bool lo_ok_ = false;
};

}  // namespace pelmo::test
