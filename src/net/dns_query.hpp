// Asks one chosen DNS server directly, not the system's resolver: whether
// it answers at all, says that a name does not exist, or gives addresses.
// Every query has a limit of its own; nothing is cached or retried.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pelmo::net {

enum class DnsOutcome {
  Addresses,    // the server gave IPv4 addresses
  NoAddresses,  // the name exists, but has no IPv4 address
  NoSuchName,   // the server says the name does not exist (NXDOMAIN)
  Refused,      // the server answered with an error (refused, server failure, …)
  NoAnswer,     // no answer within the limit, or the port was closed
  Error,        // the query could not be made (the text says why)
};

struct DnsQueryResult {
  std::string host;
  DnsOutcome outcome = DnsOutcome::Error;
  std::vector<std::string> addresses;  // for Addresses
  std::string text;                    // the resolver library's words
};

// Asks `server` (an IPv4 or IPv6 address, port 53) for the IPv4 addresses
// of every one of `hosts` at once, over UDP or over TCP, and waits at most
// `wait` for all of them. One result per host, in their order. Blocking;
// safe to call from several threads at once.
std::vector<DnsQueryResult> AskDnsServer(const std::string& server, const std::vector<std::string>& hosts,
                                         bool tcp, std::chrono::milliseconds wait);

// "NXDOMAIN", "no answer", … for the facts of a verdict.
const char* DnsOutcomeName(DnsOutcome outcome);

}  // namespace pelmo::net
