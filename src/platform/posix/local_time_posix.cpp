/*
 * Converts a time to local calendar fields through the reentrant localtime_r.
 */
#include "platform/local_time.hpp"

namespace pelmo::platform {

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace pelmo::platform
