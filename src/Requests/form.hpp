// Text forms used by the POST transport: form bodies, header names and the
// timing text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/any_value.hpp"

namespace pelmo::Requests {

// Percent-encoding of a URL query component: letters, digits and "-_.~"
// stay, a blank becomes "+", every other byte becomes "%XX" (upper case).
std::string QueryEscape(std::string_view text);

// "k=v&k=v" in ascending key order, values in their default text form.
std::string FormBody(const AnyMap& par);

// The canonical form of a header name: the first letter and every letter
// after "-" in upper case, all other letters in lower case.
std::string CanonicalHeaderKey(std::string_view key);

// Local time as "YYYY-MM-DD hh:mm:ss:YY" (the year's last two digits again).
std::string RunTimeStamp(std::chrono::system_clock::time_point when);

// "start<start> end <end>  <seconds> S" with the seconds in three decimals.
std::string RunTimeText(std::chrono::system_clock::time_point start,
                        std::chrono::system_clock::time_point end, double seconds);

// Milliseconds since the Unix epoch.
std::int64_t UnixMillis(std::chrono::system_clock::time_point when);

}  // namespace pelmo::Requests
