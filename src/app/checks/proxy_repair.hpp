// The proxy step of the automatic check around ProxyClear: the proxy as it
// was and whether it worked, learnt before its switch is turned off; and the
// switch put back once the other steps are done when that proxy was the
// only way out. The record and the card keep what ProxyClear did.
#pragma once

#include "app/core/services.hpp"
#include "net/proxy_probe.hpp"

namespace pelmo::app {

// Reads the Internet settings and the proxy variables and probes every
// proxy that is on (the services' ProbeProxies; nothing when it is empty or
// no proxy is on). One Info line in the tool log when something was probed.
net::ProxyFacts ProbeProxyAsItWas(const Services& env);

// After ProxyClear gave `code`: notes whether it switched the proxy off.
void NoteProxyClear(net::ProxyFacts& facts, int code);

// When ProxyClear switched the Internet settings' proxy off and the probe
// found it was the only way out, sets "ProxyEnable" back to 1 and logs it
// (Info; a failure goes to Error). Sets `facts.put_back` when it did.
void PutBackRequiredProxy(const Services& env, net::ProxyFacts& facts);

}  // namespace pelmo::app
