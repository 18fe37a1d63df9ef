// PLACEHOLDER (platform work)
#include "app/system_snapshot.hpp"
namespace pelmo::app {
Snapshot SystemInfo(const Services& /*env*/) { return {}; }
}  // namespace pelmo::app
