#include "net/http_time.hpp"

#include <array>
#include <cctype>
#include <vector>

#include <fmt/format.h>

namespace pelmo::net {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int MonthOf(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (name.size() < 3) return 0;
  std::string lower;
  for (std::size_t i = 0; i < 3; ++i)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The text cut at spaces, commas and dashes (and ':' kept inside the time).
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ',' || text[at] == '-' || text[at] == '\t'))
      ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != ',' && text[end] != '-' && text[end] != '\t')
      ++end;
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

std::optional<int> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

struct Clock {
  int h = 0, m = 0, s = 0;
};

std::optional<Clock> TimeOf(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  const auto h = Number(text.substr(0, 2)), m = Number(text.substr(3, 2)), s = Number(text.substr(6, 2));
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
  return Clock{*h, *m, *s};
}

std::optional<std::int64_t> Make(int year, int month, int day, const Clock& clock) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900) return std::nullopt;
  return SecondsOf(year, month, day, clock.h, clock.m, clock.s);
}

}  // namespace

std::int64_t SecondsOf(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  const auto w = Words(text);
  // "Sun, 03 Jan 2027 03:20:00 GMT" and "Sunday, 03-Jan-27 03:20:00 GMT".
  if (w.size() >= 5 && MonthOf(w[2]) != 0) {
    const auto day = Number(w[1]);
    auto year = Number(w[3]);
    const auto clock = TimeOf(w[4]);
    if (!day || !year || !clock) return std::nullopt;
    if (w[3].size() == 2) *year += *year < 70 ? 2000 : 1900;
    return Make(*year, MonthOf(w[2]), *day, *clock);
  }
  // "Sun Jan  3 03:20:00 2027".
  if (w.size() >= 5 && MonthOf(w[1]) != 0) {
    const auto day = Number(w[2]);
    const auto clock = TimeOf(w[3]);
    const auto year = Number(w[4]);
    if (!day || !year || !clock) return std::nullopt;
    return Make(*year, MonthOf(w[1]), *day, *clock);
  }
  return std::nullopt;
}

std::optional<std::int64_t> ParseCertDate(std::string_view text) {
  // "2027-01-03 03:20:00 GMT": the dashes split it into year, month, day.
  const auto w = Words(text);
  if (w.size() >= 4 && w[0].size() == 4 && Number(w[0])) {
    const auto year = Number(w[0]), month = Number(w[1]), day = Number(w[2]);
    const auto clock = TimeOf(w[3]);
    if (!year || !month || !day || !clock) return std::nullopt;
    return Make(*year, *month, *day, *clock);
  }
  // "Jan  3 03:20:00 2027 GMT".
  if (w.size() >= 4 && MonthOf(w[0]) != 0) {
    const auto day = Number(w[1]);
    const auto clock = TimeOf(w[2]);
    const auto year = Number(w[3]);
    if (!day || !year || !clock) return std::nullopt;
    return Make(*year, MonthOf(w[0]), *day, *clock);
  }
  return std::nullopt;
}

std::string DayText(std::int64_t seconds) {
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
