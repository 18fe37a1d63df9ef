// Times as servers and certificates write them, read into seconds since
// 1970-01-01 UTC, and the calendar day of such a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmo::net {

// An HTTP Date header's value as libcurl reads dates: "Sun, 03 Jan 2027
// 03:20:00 GMT" (the form servers send), also "Sunday, 03-Jan-27 03:20:00
// GMT", "Sun Jan  3 03:20:00 2027" and looser forms. nullopt when it cannot
// be read.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

// A certificate's validity date as libcurl's certificate information gives
// it: "Jan  3 03:20:00 2027 GMT", or "2027-01-03 03:20:00 GMT".
std::optional<std::int64_t> ParseCertDate(std::string_view text);

// "YYYY-MM-DD" of `seconds` in UTC.
std::string DayText(std::int64_t seconds);

// The seconds of a UTC calendar time (no range check beyond the fields').
std::int64_t SecondsOf(int year, int month, int day, int hour, int minute, int second);

}  // namespace pelmo::net
