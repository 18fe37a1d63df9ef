// Options of a socket that a library opened (libcurl's, before it connects).
#pragma once

#include <cstdint>

#include "common/result.hpp"

namespace pelmo::platform {

// Limits the TCP maximum segment size announced for `socket` (a native
// socket: an int on POSIX, a SOCKET on Windows) to `bytes`; set before the
// connect, so the peer sends no larger segments. The system's error when it
// refuses.
Status LimitSegmentSize(std::uint64_t socket, int bytes);

}  // namespace pelmo::platform
