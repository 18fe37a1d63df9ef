#include "base/network.hpp"

#include <fmt/format.h>

#include "log/logger.hpp"

namespace pelmo::base {

bool ProbeReachable(platform::IcmpEcho& icmp, const std::string& ipAddr, const ProbeSink& sink) {
  // A failed resolution is reported and the run still goes ahead: it tries
  // again and ends with its own error.
  if (auto resolved = icmp.Resolve(ipAddr); !resolved) {
    sink(ProbeLevel::Error, fmt::format("NewPinger error:{}\n", resolved.error().text));
  }
  const auto outcome = icmp.Run(ipAddr, platform::EchoParams{});
  if (outcome.error) sink(ProbeLevel::Error, fmt::format("ping异常：{}\n", outcome.error->text));
  if (outcome.stats.received >= 1) {
    sink(ProbeLevel::Info, fmt::format("IP can reach:{}\n", ipAddr));
    return true;
  }
  sink(ProbeLevel::Error, fmt::format("IP can not reach:{}\n", ipAddr));
  return false;
}

bool PING(const std::string& ipAddr) {
  auto icmp = platform::MakeIcmpEcho();
  return ProbeReachable(*icmp, ipAddr, [](ProbeLevel, const std::string& text) { log::StdOut(text); });
}

}  // namespace pelmo::base
