/*
 * Turns a report into the text of its file and back, and formats and parses UTC times. Encode and
 * Decode must agree on the order of the lines, since Decode looks for each key at one fixed place.
 * It works on a single view, `rest`, from which NextLine and Field cut a line at a time, and what
 * is left at the end is the body. The helpers answer with a bool, which Decode turns into an Error
 * naming the part that failed.
 */
#include "outbox/report.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace pelmo::outbox {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;

// Compared as a whole line, so changing this text makes files already in the outbox fail Decode,
// and a pass then moves them aside.
constexpr std::string_view kMagic = "pelmo-outbox-report 1";

struct Parts {
  int year, month, day, hour, minute, second, millis;
};

// Rounds down rather than towards zero, so times before 1970 split correctly too: one millisecond
// before the epoch gives 1969-12-31 and 23:59:59.999, not a negative time of day.
Parts Split(Clock::time_point when) {
  const auto ms = std::chrono::floor<milliseconds>(when);
  const auto day = std::chrono::floor<days>(ms);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{ms - day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count()),
          static_cast<int>(hms.subseconds().count())};
}

// `text` as a whole number of exactly `width` digits.
bool Digits(std::string_view text, std::size_t width, int& out) {
  if (text.size() != width) return false;
  // Needed because from_chars by itself takes a leading minus sign and stops without an error at
  // the first other character, so "12a4" would read as 12.
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc{};
}

// Up to 12 digits, so 999999999999 is the largest value read; one that does not fit size_t fails
// in from_chars.
bool ParseCount(std::string_view text, std::size_t& out) {
  if (text.empty() || text.size() > 12) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc{};
}

// Takes the next line (without its line feed) off the front of `rest`.
bool NextLine(std::string_view& rest, std::string_view& line) {
  const auto eol = rest.find('\n');
  // A last line without a line feed is not a line; `rest` and `line` then stay as they were.
  if (eol == std::string_view::npos) return false;
  line = rest.substr(0, eol);
  rest.remove_prefix(eol + 1);
  return true;
}

// The value of a "key value" line.
bool Field(std::string_view& rest, std::string_view key, std::string_view& value) {
  std::string_view line;
  // The space after the key must be there, so "bodyx 5" does not pass for "body". A value may be
  // empty: "attempts " passes here and is refused by ParseCount. The line is used up even on a
  // mismatch.
  if (!NextLine(rest, line) || !line.starts_with(key) || line.size() <= key.size() ||
      line[key.size()] != ' ') {
    return false;
  }
  value = line.substr(key.size() + 1);
  return true;
}

Error Bad(std::string_view what) { return Error{fmt::format("not a kept report: {}", what)}; }

}  // namespace

std::string Rfc3339(Clock::time_point when) {
  const Parts p = Split(when);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
}

std::string Rfc3339Millis(Clock::time_point when) {
  const Parts p = Split(when);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", p.year, p.month, p.day, p.hour, p.minute,
                     p.second, p.millis);
}

Result<Clock::time_point> ParseRfc3339Millis(std::string_view t) {
  // YYYY-MM-DDThh:mm:ss.mmmZ
  if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t[19] != '.' || t[23] != 'Z') {
    return Bad("time");
  }
  Parts p{};
  if (!Digits(t.substr(0, 4), 4, p.year) || !Digits(t.substr(5, 2), 2, p.month) ||
      !Digits(t.substr(8, 2), 2, p.day) || !Digits(t.substr(11, 2), 2, p.hour) ||
      !Digits(t.substr(14, 2), 2, p.minute) || !Digits(t.substr(17, 2), 2, p.second) ||
      !Digits(t.substr(20, 3), 3, p.millis)) {
    return Bad("time");
  }
  const std::chrono::year_month_day ymd{std::chrono::year(p.year),
                                        std::chrono::month(static_cast<unsigned>(p.month)),
                                        std::chrono::day(static_cast<unsigned>(p.day))};
  // The digit checks let through dates such as 2026-02-30, which ok() refuses. A leap second (60)
  // is refused as well.
  if (!ymd.ok() || p.hour > 23 || p.minute > 59 || p.second > 59) return Bad("time");
  const auto at = std::chrono::sys_days(ymd) + std::chrono::hours(p.hour) + std::chrono::minutes(p.minute) +
                  std::chrono::seconds(p.second) + milliseconds(p.millis);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(at.time_since_epoch()));
}

std::string Encode(const Report& report) {
  std::string out = fmt::format("{}\nfirst-try {}\nattempts {}\nurl {}\n", kMagic,
                                Rfc3339Millis(report.first_try), report.attempts, report.url);
  for (const auto& [name, value] : report.headers) out += fmt::format("header {}: {}\n", name, value);
  // The length counts bytes, so the body can follow raw, even with line feeds in it: "a=1" gives
  // "body 3", an empty line, then the three bytes.
  out += fmt::format("body {}\n\n", report.body.size());
  out += report.body;
  return out;
}

Result<Report> Decode(std::string_view text) {
  std::string_view rest = text;
  std::string_view line;
  if (!NextLine(rest, line) || line != kMagic) return Bad("first line");
  Report r;
  std::string_view value;
  if (!Field(rest, "first-try", value)) return Bad("first-try");
  auto when = ParseRfc3339Millis(value);
  if (!when) return when.error();
  r.first_try = when.value();
  std::size_t attempts = 0;
  // The first try counts as one, so 0 is refused. The upper bound keeps the cast to int in range.
  if (!Field(rest, "attempts", value) || !ParseCount(value, attempts) || attempts == 0 ||
      attempts > 1000000) {
    return Bad("attempts");
  }
  r.attempts = static_cast<int>(attempts);
  if (!Field(rest, "url", value)) return Bad("url");
  r.url = std::string(value);
  for (;;) {
    if (rest.starts_with("header ")) {
      (void)NextLine(rest, line);
      const std::string_view h = line.substr(7);
      const auto colon = h.find(": ");
      if (colon == std::string_view::npos || colon == 0) return Bad("header");
      r.headers[std::string(h.substr(0, colon))] = std::string(h.substr(colon + 2));
      continue;
    }
    break;
  }
  std::size_t size = 0;
  if (!Field(rest, "body", value) || !ParseCount(value, size)) return Bad("body length");
  if (!NextLine(rest, line) || !line.empty()) return Bad("body");
  // An exact match, so after "body 3" both two and four remaining bytes are refused.
  if (rest.size() != size) return Bad("body length");
  r.body = std::string(rest);
  return r;
}

}  // namespace pelmo::outbox
