// network.txt of the support bundle and the network lines of its summary:
// adapters, gateways and DNS servers, the user's Internet settings, the
// WinHTTP default proxy, the proxy variables of the environment, and the
// hosts-file lines that name a product host.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.hpp"

namespace pelmo::bundle {

// A part of the bundle that could not be had, and why.
struct Gap {
  std::string what;
  std::string why;
};

struct NetworkReport {
  std::string text;                                        // network.txt
  std::vector<std::string> headline;                       // a few summary lines
  std::vector<Gap> gaps;                                   // facts that could not be gathered
  std::vector<std::pair<std::string, long long>> took_ms;  // each fact's time
  std::vector<net::HostTrace> traces;                      // one per trace target, in their order
};

// Gathers each fact under the limit `fact_limit` gives at its start (so the
// facts together stay within what is left of the bundle's time); a fact that
// fails or takes longer is named in `gaps` and the rest goes on. The
// connection traces of all product hosts run first, together, within
// `trace_limit`; their headline names each host's failing stage.
NetworkReport GatherNetwork(const BundleSources& sources,
                            const std::function<std::chrono::milliseconds()>& fact_limit,
                            std::chrono::milliseconds trace_limit);

// The lines of a hosts file that map one of `hosts` (any case), comments and
// blank lines left out.
std::vector<std::string> HostsLinesNaming(const std::string& hosts_file,
                                          const std::vector<std::string>& hosts);

}  // namespace pelmo::bundle
