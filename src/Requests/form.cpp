/*
 * Builds the text a POST needs: the escaped form body, and local-time stamps for the timing line.
 * The functions keep no state; RunTimeText formats both of its ends through RunTimeStamp.
 */
#include "Requests/form.hpp"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "net/query.hpp"

namespace pelmo::Requests {

std::string FormBody(const AnyMap& par) {
  std::string out;
  for (const auto& [key, value] : par) {  // AnyMap keeps ascending byte order
    if (!out.empty()) out += '&';
    // Keys and values are escaped separately, so an '&' or '=' inside one cannot be taken for a
    // separator.
    out += net::QueryEscape(key);
    out += '=';
    out += net::QueryEscape(DefaultText(value));
  }
  return out;
}

std::string RunTimeStamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  const std::tm tm = fmt::localtime(t);
  // tm_year counts from 1900 and tm_mon from 0; 5 March 2024, 07:08:09 gives "2024-03-05
  // 07:08:09:24".
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (tm.tm_year + 1900) % 100);
}

std::string RunTimeText(std::chrono::system_clock::time_point start,
                        std::chrono::system_clock::time_point end, double seconds) {
  return fmt::format("start{} end {}  {:.3f} S", RunTimeStamp(start), RunTimeStamp(end), seconds);
}

std::int64_t UnixMillis(std::chrono::system_clock::time_point when) {
  // The cast drops the fraction of a millisecond rather than rounding.
  return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

}  // namespace pelmo::Requests
