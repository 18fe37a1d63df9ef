// What a support person asks first about a machine's network: its adapters
// with their addresses, gateways and DNS servers, the system's proxy for
// programs, and where the hosts file is. Read-only; every call gives its
// failure as a value with the system's text.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::platform {

struct AdapterFacts {
  std::string name;                      // the adapter's friendly name
  bool up = false;                       // operational (Windows) or IFF_UP and IFF_RUNNING
  bool loopback = false;                 // the machine's own loopback adapter
  bool tunnel = false;                   // a tunnel or point-to-point adapter
  std::vector<std::string> addresses;    // IPv4 and IPv6, as text
  std::vector<std::string> gateways;     // default gateways through this adapter
  std::vector<std::string> dns_servers;  // empty where the system keeps them per machine
};

// The adapters in the system's order (GetAdaptersAddresses on Windows;
// getifaddrs and the kernel's IPv4 and IPv6 routing tables on Linux). A
// default route without a next hop (a point-to-point link) is listed as the
// gateway "0.0.0.0" or "::".
Result<std::vector<AdapterFacts>> ListAdapterFacts();

// The machine's DNS servers where the system keeps them for the whole machine
// (the resolver configuration on POSIX); empty on Windows, where each adapter
// names its own.
Result<std::vector<std::string>> MachineDnsServers();

// The WinHTTP default proxy, as "direct" or "proxy SERVER bypass LIST";
// an error on systems without WinHTTP.
Result<std::string> WinHttpDefaultProxy();

// The hosts file of this system.
std::string HostsFilePath();

}  // namespace pelmo::platform
