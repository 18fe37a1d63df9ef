// Waiting on sockets that a library opened and leaves the waiting to its
// caller (the DNS resolver's UDP and TCP sockets): poll on POSIX, WSAPoll on
// Windows (Winsock must be initialised by the caller).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/result.hpp"

namespace pelmo::platform {

struct PolledSocket {
  std::uint64_t handle = 0;  // the native socket (an int on POSIX, a SOCKET on Windows)
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // set by PollSockets; an error or hang-up counts as readable
  bool writable = false;
};

// Waits up to `wait` until one of `sockets` is ready and marks the ready
// ones; the number ready (0 when the wait ran out), or the system's error.
Result<int> PollSockets(std::vector<PolledSocket>& sockets, std::chrono::milliseconds wait);

}  // namespace pelmo::platform
