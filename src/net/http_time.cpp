/*
 * Turns calendar dates into seconds since 1970 and back by integer arithmetic alone, in UTC, and
 * leaves free-form dates to libcurl. ParseCertDate tries one fixed numeric pattern first and hands
 * what does not fit it to ParseHttpDate. DayText reverses the day count that SecondsOf builds on.
 */
#include "net/http_time.hpp"

#include <cstdio>
#include <ctime>
#include <string>

#include <curl/curl.h>
#include <fmt/format.h>

namespace pelmo::net {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts a leap day at the very end of a year. 2027-01-03
  // becomes day 308 of year 2026, day 9804 of era 5, and so 5 * 146097 + 9804 - 719468 = 20821.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t SecondsOf(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  // libcurl reads every form HTTP allows (and the certificate's "Jan  3
  // 03:20:00 2027 GMT"); -1 is its "cannot be read".
  const std::string value(text);
  const std::time_t when = curl_getdate(value.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  return static_cast<std::int64_t>(when);
}

std::optional<std::int64_t> ParseCertDate(std::string_view text) {
  // "2027-01-03 03:20:00 GMT", which libcurl's date reader does not take.
  const std::string value(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone[4] = {};
  const int read = std::sscanf(value.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %3s", &year, &month, &day, &hour,
                               &minute, &second, zone);
  // Six fields mean that no zone was given. "Jan  3 ..." yields none and goes on to libcurl, but a
  // numeric date with a field out of range is refused here.
  if (read == 6 || read == 7) {
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60 || (read == 7 && std::string_view(zone) != "GMT"))
      return std::nullopt;
    return SecondsOf(year, month, day, hour, minute, second);
  }
  return ParseHttpDate(text);
}

std::string DayText(std::int64_t seconds) {
  // Rounds down before 1970 too: -1 gives day -1 (1969-12-31), where plain division would give day
  // 0.
  std::int64_t z = (seconds >= 0 ? seconds : seconds - 86399) / 86400 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

}  // namespace pelmo::net
