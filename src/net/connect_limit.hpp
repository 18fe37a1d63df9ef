// The connect limit every request of the tool shares: from the start of the
// name lookup to an established connection (the TCP handshake, a proxy's
// answer to CONNECT where a proxy is used, and the TLS handshake, as libcurl
// counts its connection phase). The overall limits of each request stay
// their own.
#pragma once

#include <chrono>

namespace pelmo::net {

inline constexpr std::chrono::milliseconds kDefaultConnectLimit{10000};

// kDefaultConnectLimit, or the whole milliseconds that PELMO_CONNECT_TIMEOUT_MS
// names when it holds a positive number (tests of broken networks set it
// low). Read on every call, so it may be changed while the process runs.
std::chrono::milliseconds ConnectLimit();

}  // namespace pelmo::net
