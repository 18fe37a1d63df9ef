// The computer's clock against the servers' Date headers.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diagnosis/cert_facts.hpp"
#include "diagnosis/finders.hpp"
#include "net/http_time.hpp"

namespace pelmo::diagnosis {
namespace {

// Applied with a strict comparison, so a skew of exactly 300 seconds still counts as right.
// FindCertificates writes the same 300 as a literal when it withholds an inspection finding
// because of the clock, so the two limits have to change together.
constexpr std::int64_t kTolerance = 5 * 60;  // seconds

struct Amount {
  std::string zh, en;
};

// The size of a difference, in the largest unit that fits.
Amount AmountOf(std::int64_t seconds) {
  // The sign is dropped here; FindClock words the direction itself from its own flag.
  const std::int64_t s = std::llabs(seconds);
  const auto unit = [](std::int64_t n, const char* zh, const char* one, const char* many) {
    return Amount{fmt::format("{} {}", n, zh), fmt::format("{} {}", n, n == 1 ? one : many)};
  };
  // Adding half a unit before the division rounds to the nearest: 5400 seconds give (5400 + 1800)
  // / 3600 = 2 hours. The unit is picked before the rounding, so 86399 seconds read as 24 hours
  // and not as 1 day.
  if (s >= 86400) return unit((s + 43200) / 86400, "天", "day", "days");
  if (s >= 3600) return unit((s + 1800) / 3600, "小时", "hour", "hours");
  return unit((s + 30) / 60, "分钟", "minute", "minutes");
}

}  // namespace

std::optional<std::int64_t> ClockSkew(const Evidence& evidence) {
  std::vector<std::int64_t> skews;
  for (const auto& d : evidence.server_dates) skews.push_back(d.local - d.server);
  for (const auto& t : evidence.traces) {
    // A zero marks a time that is not known; subtracting it would give a skew of decades and could
    // shift the median.
    if (t.server_time != 0 && t.local_time != 0) skews.push_back(t.local_time - t.server_time);
  }
  if (skews.empty()) return std::nullopt;
  std::sort(skews.begin(), skews.end());
  // With an even count this takes the upper of the two middle values: skews of 0 and 400 give 400.
  // One odd server among several does not decide: 2, 3 and 9000 give 3.
  return skews[skews.size() / 2];
}

std::vector<Verdict> FindClock(const Evidence& evidence) {
  const auto skew = ClockSkew(evidence);
  if (!skew) return {};
  // The hosts whose certificates fail on their dates by the local clock but
  // not by the servers'.
  std::vector<std::string> explained;
  // Each explained trace with known dates votes once, so a host traced twice votes twice though it
  // is listed once.
  std::int64_t direction = 0;  // > 0: the clock is ahead
  for (const auto& t : evidence.traces) {
    const CertFacts c = CertFactsOf(t);
    if (!c.failed || !c.dates_fail_locally) continue;
    // Local time minus the skew is the servers' time at the moment of that trace. FindCertificates
    // makes the same test and reports these as the server's fault, so a certificate is blamed
    // either on the clock or on the server.
    if (c.known_dates && !c.FitsAt(t.local_time - *skew)) continue;  // out of date by the server's time too
    if (std::find(explained.begin(), explained.end(), t.host) == explained.end()) explained.push_back(t.host);
    if (c.known_dates) direction += t.local_time > c.not_after ? 1 : -1;
  }
  const bool off = std::llabs(*skew) > kTolerance;
  if (!off && explained.empty()) return {};
  // A skew beyond the tolerance settles the direction by its sign. Within it the votes decide, and
  // a tie, or no certificate with known dates, reads as ahead.
  const bool ahead = off ? *skew > 0 : direction >= 0;
  const std::int64_t now = evidence.now != 0 ? evidence.now : net::LocalSeconds();
  const std::string local_day = net::DayText(now), server_day = net::DayText(now - *skew);

  Verdict v;
  v.code = ahead ? "clock-ahead" : "clock-behind";
  v.layer = Layer::Clock;
  // This stays empty when the clock is off but no certificate failed on its dates. Conclude then
  // takes the verdict as machine-wide and lets it cover the TLS findings of every host.
  v.hosts = explained;
  const Amount amount = AmountOf(*skew);
  const std::string hosts = fmt::format("{}", fmt::join(explained, ", "));
  if (off) {
    v.sentence_zh = fmt::format("本机时钟比服务器{} {}（本机 {}，服务器 {}）", ahead ? "快" : "慢", amount.zh,
                                local_day, server_day);
    v.sentence_en = fmt::format("This computer's clock is {} {} the server's (here {}, server {})", amount.en,
                                ahead ? "ahead of" : "behind", local_day, server_day);
  } else {
    v.sentence_zh = fmt::format("本机时钟（{}）与证书的有效期不符，而证书按服务器的时间（{}）是有效的",
                                local_day, server_day);
    v.sentence_en = fmt::format(
        "This computer's clock ({}) does not fit the certificates' dates, which fit the server's "
        "time ({})",
        local_day, server_day);
  }
  if (!explained.empty()) {
    v.sentence_zh += fmt::format("，所以 {} 的证书显示为{}", hosts, ahead ? "已过期" : "尚未生效");
    v.sentence_en +=
        fmt::format(", so the certificates of {} read as {}", hosts, ahead ? "expired" : "not yet valid");
  }
  v.fix_zh = "把日期和时间设为自动（自动设置时间），然后重新检测";
  v.fix_en = "Set the date and time (automatic time), then run the check again";
  v.facts = {{"local_time", fmt::format("{} ({})", local_day, now)},
             {"server_time", fmt::format("{} ({})", server_day, now - *skew)},
             {"skew_seconds", fmt::format("{}", *skew)}};
  for (const auto& d : evidence.server_dates) v.facts.emplace_back("date " + d.host, d.date);
  for (const auto& t : evidence.traces) {
    if (!t.server_date.empty()) v.facts.emplace_back("date " + t.host, t.server_date);
  }
  for (const auto& t : evidence.traces) {
    if (std::find(explained.begin(), explained.end(), t.host) == explained.end()) continue;
    v.facts.emplace_back("certificate " + t.host,
                         fmt::format("{} - {}; {}", t.not_before, t.not_after, t.tls.reason));
  }
  return {v};
}

}  // namespace pelmo::diagnosis
