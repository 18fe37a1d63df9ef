// The system resolver asked for every address of a host name, as the
// connection trace lists them (libcurl uses the first that answers and does
// not tell the others). Blocking: the caller bounds it in time.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::platform {

// Every IPv4 and IPv6 address the resolver gives for `host` (hosts file
// included), as text, without repeats, in the resolver's order; the error is
// the resolver's own text.
Result<std::vector<std::string>> LookUpAddresses(const std::string& host);

// The system's text for a socket error number as libcurl reports it
// (CURLINFO_OS_ERRNO: errno on POSIX, a Winsock code on Windows).
std::string SocketErrorText(long code);

// What a failed connect's error number says.
enum class SocketFailure { Refused, TimedOut, Other };
SocketFailure ClassifySocketError(long code);

}  // namespace pelmo::platform
