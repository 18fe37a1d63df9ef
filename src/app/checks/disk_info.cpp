/*
 * Reduces the system's drive list to letters and asks for the space of each remaining drive, so
 * one unreadable drive costs only its own record.
 */
#include "app/checks/disk_info.hpp"

#include "platform/system_facilities.hpp"

namespace pelmo::app {

Result<diskusage> usage(platform::Drives& drives, const std::string& path) {
  auto space = drives.FreeSpace(path);
  if (!space) return space.error();
  return diskusage{path, space.value().total, space.value().free};
}

std::vector<diskusage> GetDiskInfo(platform::SystemFacilities& os) {
  std::vector<diskusage> out;
  auto roots = os.drives().LogicalDriveStrings();
  if (!roots) return out;
  for (char c : roots.value()) {
    // Only capital letters name a drive: from "C:\" the colon and backslash are skipped, and C
    // becomes "C:".
    if (c < 'A' || c > 'Z') continue;
    const std::string path = std::string(1, c) + ":";
    if (path == "A:" || path == "B:") continue;
    auto record = usage(os.drives(), path);
    if (record) out.push_back(record.value());
  }
  return out;
}

}  // namespace pelmo::app
