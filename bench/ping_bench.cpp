// Prints how long the reachability probe takes for a host that answers all 5
// requests (127.0.0.1), next to iputils' `ping -c 5 -i 1` for the same host.
// Needs root (raw sockets). Figures only; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/network.hpp"

int main(int argc, char** argv) {
  const std::string host = argc > 1 ? argv[1] : "127.0.0.1";
  using Clock = std::chrono::steady_clock;
  auto icmp = pelmo::platform::MakeIcmpEcho();

  const auto t0 = Clock::now();
  const auto outcome = icmp->Run(host, pelmo::platform::EchoParams{});
  const double probe_s = std::chrono::duration<double>(Clock::now() - t0).count();

  const std::string command = "ping -n -q -c 5 -i 1 " + host + " >/dev/null 2>&1";
  const auto t1 = Clock::now();
  const int rc = std::system(command.c_str());
  const double ping_s = std::chrono::duration<double>(Clock::now() - t1).count();

  std::printf("host                 %s\n", host.c_str());
  std::printf("probe                %.3f s  (received %d of %d, duplicates %d%s%s)\n", probe_s,
              outcome.stats.received, outcome.stats.sent, outcome.stats.duplicates,
              outcome.error ? ", error: " : "", outcome.error ? outcome.error->text.c_str() : "");
  std::printf("ping -c 5 -i 1       %.3f s  (exit status %d)\n", ping_s, rc);
  std::printf("difference           %+.3f s\n", probe_s - ping_s);
  return 0;
}
