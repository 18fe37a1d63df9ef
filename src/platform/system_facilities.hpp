// PLACEHOLDER (owned by the platform work): the operating-system facilities
// that the system-inspection actions use, one interface each.
#pragma once

#include <memory>

namespace pelmo::platform {

struct SystemFacilities {};

// The real facilities of the platform this build is for.
std::unique_ptr<SystemFacilities> MakeSystemFacilities();

}  // namespace pelmo::platform
