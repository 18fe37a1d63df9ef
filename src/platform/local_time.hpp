// Thread-safe conversion of a calendar time to local broken-down time.
#pragma once

#include <ctime>

namespace pelmo::platform {

std::tm LocalTime(std::time_t t);

}  // namespace pelmo::platform
