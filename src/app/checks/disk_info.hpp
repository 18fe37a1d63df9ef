// The drive survey: every drive letter from C: to Z: that answers a space
// query, with its total size and free bytes.
#pragma once

#include <string>
#include <vector>

#include "common/diskusage.hpp"
#include "common/result.hpp"

namespace pelmo::platform {
class Drives;
struct SystemFacilities;
}  // namespace pelmo::platform

namespace pelmo::app {

// The space record of `path` ("C:"), or the system's error.
Result<diskusage> usage(platform::Drives& drives, const std::string& path);

// The records in the order of the system's drive list; A: and B: and drives
// whose query fails are left out. Empty when the drive list fails.
std::vector<diskusage> GetDiskInfo(platform::SystemFacilities& os);

}  // namespace pelmo::app
