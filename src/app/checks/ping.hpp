// The main program's reachability probe: writes its messages to the tool log.
#pragma once

#include <string>

#include "app/core/services.hpp"

namespace pelmo::app {

// True when `ipAddr` (a host name or a literal IPv4/IPv6 address) answers at
// least one of 5 ICMP echo requests within 10 seconds. Never fails; blocks
// for the whole run.
bool PING(const Services& env, const std::string& ipAddr);

}  // namespace pelmo::app
