// One drive's space record, shared by the disk check and the system snapshot.
#pragma once

#include <cstdint>
#include <string>

namespace pelmo {

// JSON member names: "path", "total", "free", in this order.
struct diskusage {
  std::string Path;       // drive letter and colon, such as C:
  std::uint64_t Total{};  // total size in bytes, as reported for the current user
  std::uint64_t Free{};   // total free bytes, whatever the user's quota
  bool operator==(const diskusage&) const = default;
};

}  // namespace pelmo
