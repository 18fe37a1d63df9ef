#include "platform/system_facilities.hpp"

namespace pelmo::platform {

std::unique_ptr<SystemFacilities> MakeSystemFacilities() { return std::make_unique<SystemFacilities>(); }

}  // namespace pelmo::platform
