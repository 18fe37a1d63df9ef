// The reachability probe: does a host answer ICMP echo requests? The support
// package's PING writes its four messages to standard output; the main
// program's PING (app/checks/ping.hpp) writes the same messages to the tool log.
#pragma once

#include <functional>
#include <string>

#include "platform/icmp.hpp"

namespace pelmo::base {

enum class ProbeLevel { Info, Error };

// Where the probe's messages go. Each message already ends in a line feed.
using ProbeSink = std::function<void(ProbeLevel, const std::string&)>;

// The probe itself: resolve, one echo run of 5 requests within 10 seconds,
// true when at least one genuine reply came back. Never fails; every problem
// ends in false and a message. Blocks for the whole run.
bool ProbeReachable(platform::IcmpEcho& icmp, const std::string& ipAddr, const ProbeSink& sink);

// The support package's variant, on the real raw sockets, writing to
// standard output (no prefix, no date).
bool PING(const std::string& ipAddr);

}  // namespace pelmo::base
