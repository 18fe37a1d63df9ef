// The names in the outbox folder and the renames that move reports between
// states. Every change is one rename or one removal, and a report is only
// renamed by the holder of its file's lock, so two processes (or two
// threads) sharing the folder never both hold one report:
//   <stem>.report                       kept, waiting for a pass
//   <stem>.claim-<unix seconds>-<hex>   claimed at that time by a pass that
//                                       holds its lock while sending it; with
//                                       the lock free, left by a pass that
//                                       ended early (a crash), sent again
//   <name>.tmp.<n>                      a whole-file write in progress
//   aside/<name>                        a file that is not a readable report
// The stem is the first try's UTC time and a random tag, so names sort
// oldest first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "outbox/report.hpp"

namespace pelmo::outbox {

inline constexpr std::string_view kReportSuffix = ".report";
inline constexpr std::string_view kAsideFolder = "aside";

struct Entry {
  enum class Kind {
    kReport,   // <stem>.report
    kClaim,    // <stem>.claim-...
    kTemp,     // a whole-file write in progress (or cut short by a crash)
    kForeign,  // anything else
  };
  Kind kind = Kind::kForeign;
  std::string name;
  std::string stem;             // kReport, kClaim and kTemp: the report's stem
  Clock::time_point claimed{};  // kClaim: when it was claimed
};

// What `name` is.
Entry Classify(std::string_view name);
// The files of `folder` (its sub-folders left out), sorted by stem and name,
// so the oldest report comes first. Empty when the folder is missing.
std::vector<Entry> ListEntries(const std::string& folder);

// A new stem for a report first tried at `first_try`.
std::string NewStem(Clock::time_point first_try);
// The name a pass gives a report it claims at `now`.
std::string ClaimName(std::string_view stem, Clock::time_point now);
std::string ReportName(std::string_view stem);

// `folder`/`name` as text.
std::string PathOf(const std::string& folder, std::string_view name);
// Renames inside `folder`; false when `from` is gone (another pass took it)
// or the rename failed.
bool RenameIn(const std::string& folder, std::string_view from, std::string_view to);
// Removes `folder`/`name`; false when it was not there or could not go.
bool RemoveIn(const std::string& folder, std::string_view name);
// Removes `folder`/`name`; an Error with the system's text when it could
// not go (one that is already gone is Ok).
Status Remove(const std::string& folder, std::string_view name);
// Moves `folder`/`name` into `folder`/aside as `aside_name` (a tag added when
// that is taken). The error carries the system's text.
Status MoveAside(const std::string& folder, std::string_view name, std::string_view aside_name);
// The size of `folder`/`name` in bytes, 0 when it cannot be read.
std::uintmax_t SizeIn(const std::string& folder, std::string_view name);
// Whether `folder`/`name` was last written longer than `age` ago.
bool OlderThan(const std::string& folder, std::string_view name, std::chrono::seconds age);

}  // namespace pelmo::outbox
