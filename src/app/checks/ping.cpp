/*
 * Ties the shared reachability probe to the tool log: its callback sends Info messages to the Info
 * log and those of any other level to Error, and the probe's verdict is returned unchanged.
 */
#include "app/checks/ping.hpp"

#include "base/network.hpp"
#include "net/net_facilities.hpp"

namespace pelmo::app {

bool PING(const Services& env, const std::string& ipAddr) {
  return base::ProbeReachable(*env.net->icmp, ipAddr,
                              [&env](base::ProbeLevel level, const std::string& text) {
                                if (level == base::ProbeLevel::Info) {
                                  env.log->Info.Print(text);
                                } else {
                                  env.log->Error.Print(text);
                                }
                              });
}

}  // namespace pelmo::app
