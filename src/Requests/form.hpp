// Text forms used by the POST transport: form bodies and the timing text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/any_value.hpp"

namespace pelmo::Requests {

// "k=v&k=v" in ascending key order, values in their default text form.
std::string FormBody(const AnyMap& par);

// Local time as "YYYY-MM-DD hh:mm:ss:YY" (the year's last two digits again).
std::string RunTimeStamp(std::chrono::system_clock::time_point when);

// "start<start> end <end>  <seconds> S" with the seconds in three decimals.
std::string RunTimeText(std::chrono::system_clock::time_point start,
                        std::chrono::system_clock::time_point end, double seconds);

// Milliseconds since the Unix epoch.
std::int64_t UnixMillis(std::chrono::system_clock::time_point when);

}  // namespace pelmo::Requests
