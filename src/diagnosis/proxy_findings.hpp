// The findings about the proxy that was on before the automatic check
// switched it off: "proxy-dead" (it accepts no connection), "proxy-auth"
// (it answered 407) and "proxy-required" (the content host answers through
// it and not directly). A proxy that works and is not needed gives none.
#pragma once

#include <vector>

#include "diagnosis/verdict.hpp"
#include "net/proxy_probe.hpp"

namespace pelmo::diagnosis {

// Whether `probe`'s proxy was the only way out: the content host answered
// through it and not directly ("proxy-required").
bool OnlyWayOut(const net::ProxyFacts& facts, const net::ProxyProbe& probe);

// One verdict per proxy at fault, in the order of `facts.probes`; each names
// the proxy as host:port, never its credentials.
std::vector<Verdict> FindProxyFaults(const net::ProxyFacts& facts);

}  // namespace pelmo::diagnosis
