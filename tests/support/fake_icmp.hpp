// An ICMP echo facility that answers for the listed hosts only and records
// every run.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/icmp.hpp"

namespace pelmo::test {

class FakeIcmp final : public platform::IcmpEcho {
 public:
  explicit FakeIcmp(std::set<std::string> answering_hosts = {}) : answering(std::move(answering_hosts)) {}

  Status Resolve(const std::string& host) override {
    if (host.empty()) return Error{"addr cannot be empty"};
    return Ok{};
  }
  platform::EchoOutcome Run(const std::string& host, const platform::EchoParams& params) override {
    runs.push_back(host);
    platform::EchoOutcome out;
    out.stats.sent = params.count;
    out.stats.received = answering.count(host) != 0 ? params.count : 0;
    return out;
  }

  std::set<std::string> answering;  // hosts that answer every request
  std::vector<std::string> runs;    // the host of every run, in order
};

}  // namespace pelmo::test
