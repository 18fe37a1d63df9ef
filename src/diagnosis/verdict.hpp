// One finding of the diagnosis: a stable code that support and scripts read,
// the hosts it concerns, the cause in one sentence and the fix, in both
// interface languages, and the facts it rests on (for the bundle).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pelmo::diagnosis {

// Where a finding sits, bottom up. A finding of a lower layer makes the
// findings above it moot for the hosts it covers; the list of verdicts is
// ordered by layer, lowest first.
enum class Layer {
  Link,        // adapters, addresses
  Gateway,     // the default route and the router
  Dns,         // the configured DNS servers and what they answer
  Portal,      // a sign-in page of the network
  Clock,       // the computer's clock against the servers' time
  Connection,  // connect: refused, dropped, IPv6 against IPv4, packet size
  Proxy,       // the proxy that was on
  Tls,         // certificates: inspection, another name
  Server,      // the product's servers answer, but not as they should
  None,        // no fault found
};

struct Verdict {
  std::string code;  // "clock-ahead", "port-blocked", … ; "none" when nothing was found
  Layer layer = Layer::None;
  std::vector<std::string> hosts;  // the product hosts it concerns; empty for the machine as a whole
  std::string sentence_zh;         // the cause and its evidence
  std::string sentence_en;
  std::string fix_zh;  // one thing the user can do; "—" when there is nothing to do
  std::string fix_en;
  // What the verdict rests on, name and value, as the bundle's diagnosis.json shows them.
  std::vector<std::pair<std::string, std::string>> facts;
};

}  // namespace pelmo::diagnosis
