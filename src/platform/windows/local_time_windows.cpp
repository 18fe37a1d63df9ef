/*
 * Converts a time_t to the local calendar time through localtime_s.
 */
#include "platform/local_time.hpp"

namespace pelmo::platform {

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace pelmo::platform
