// One kept report: what its first try put on the wire (URL, headers, form
// body, signature included), when that was and how often it was tried, and
// the file that holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmo::outbox {

using Clock = std::chrono::system_clock;

struct Report {
  Clock::time_point first_try{};  // whole milliseconds
  int attempts = 1;
  std::string url;
  std::map<std::string, std::string> headers;  // canonical name -> value, as first sent
  std::string body;                            // the form body, byte for byte
};

// The header every later send adds, naming the first try.
inline constexpr std::string_view kFirstTryHeader = "X-Pelmo-First-Try";

// RFC 3339 in UTC to the second ("2026-12-16T09:00:00Z"), and the same with
// milliseconds for the file ("2026-12-16T09:00:00.123Z").
std::string Rfc3339(Clock::time_point when);
std::string Rfc3339Millis(Clock::time_point when);
// Reads the millisecond form back; an Error for anything else.
Result<Clock::time_point> ParseRfc3339Millis(std::string_view text);

// The file's text: a first line naming the format, one "key value" line
// each for the first try, the attempts, the URL, every header and the body's
// length, an empty line, then the body. A file cut short or grown fails
// Decode, so a half-written or damaged file is never sent.
std::string Encode(const Report& report);
Result<Report> Decode(std::string_view text);

}  // namespace pelmo::outbox
