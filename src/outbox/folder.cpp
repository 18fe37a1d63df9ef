#include "outbox/folder.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "platform/file_system.hpp"

namespace pelmo::outbox {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClaimMark = ".claim-";
constexpr std::string_view kTempMark = ".tmp.";
constexpr std::size_t kStemSize = 29;  // 20261216T090000.123Z-1a2b3c4d

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Lower case only, matching the {:08x} that writes the tags.
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// "YYYYMMDDThhmmss.mmmZ-xxxxxxxx"
bool IsStem(std::string_view s) {
  if (s.size() != kStemSize) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Checks the shape, not the calendar: a month of 99 passes.
    const bool ok = i == 8    ? c == 'T'
                    : i == 15 ? c == '.'
                    : i == 19 ? c == 'Z'
                    : i == 20 ? c == '-'
                    : i > 20  ? IsHex(c)
                              : IsDigit(c);
    if (!ok) return false;
  }
  return true;
}

std::string RandomTag() {
  // One generator per thread needs no lock. Each draw is 32 bits, padded to 8 digits because the
  // parsers count on that width: 0x2f becomes "0000002f".
  thread_local std::mt19937 gen{std::random_device{}()};
  return fmt::format("{:08x}", static_cast<std::uint32_t>(gen()));
}

fs::path PathIn(const std::string& folder, std::string_view name) {
  return platform::PathFromUtf8(PathOf(folder, name));
}

}  // namespace

Entry Classify(std::string_view name) {
  Entry e;
  e.name = std::string(name);
  // Tested first, because a temp name begins like a real one. The part before the first mark holds
  // no mark itself, so the recursion goes one level deep. If that part is neither report nor
  // claim, only the name is filled in.
  if (const auto tmp = name.find(kTempMark); tmp != std::string_view::npos) {
    const Entry target = Classify(name.substr(0, tmp));
    if (target.kind == Entry::Kind::kReport || target.kind == Entry::Kind::kClaim) {
      e.kind = Entry::Kind::kTemp;
      e.stem = target.stem;
    }
    return e;
  }
  if (name.size() == kStemSize + kReportSuffix.size() && name.ends_with(kReportSuffix) &&
      IsStem(name.substr(0, kStemSize))) {
    e.kind = Entry::Kind::kReport;
    e.stem = std::string(name.substr(0, kStemSize));
    return e;
  }
  if (name.size() > kStemSize + kClaimMark.size() && IsStem(name.substr(0, kStemSize)) &&
      name.substr(kStemSize, kClaimMark.size()) == kClaimMark) {
    // <seconds>-<8 hex>
    const std::string_view rest = name.substr(kStemSize + kClaimMark.size());
    const auto dash = rest.find('-');
    // The length must be the digits, a dash and 8 hex: in "1765875600-1a2b3c4d" the dash is at 10
    // and the size is 19.
    if (dash == std::string_view::npos || dash == 0 || dash > 12 || rest.size() != dash + 9) return e;
    if (!std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash), IsDigit) ||
        !std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dash) + 1, rest.end(), IsHex)) {
      return e;
    }
    // At most 12 digits, all checked above, fit in 64 bits, so the parse result needs no test.
    std::int64_t seconds = 0;
    (void)std::from_chars(rest.data(), rest.data() + dash, seconds);
    e.kind = Entry::Kind::kClaim;
    e.stem = std::string(name.substr(0, kStemSize));
    e.claimed = Clock::time_point(std::chrono::seconds(seconds));
  }
  return e;
}

std::vector<Entry> ListEntries(const std::string& folder) {
  std::vector<Entry> out;
  for (const auto& f : platform::ListFolder(folder)) {
    if (!f.is_folder) out.push_back(Classify(f.name));
  }
  // Stems have fixed-width fields from year down to millisecond, so text order is time order.
  // Equal stems fall back to the name, which keeps a report beside its claims.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return a.stem != b.stem ? a.stem < b.stem : a.name < b.name;
  });
  return out;
}

std::string NewStem(Clock::time_point first_try) {
  std::string stamp = Rfc3339Millis(first_try);  // 2026-12-16T09:00:00.123Z
  // Must run before the tag is joined on, or its dash would go too. 20 characters of stamp, a dash
  // and 8 hex make the 29 of kStemSize.
  std::erase(stamp, '-');
  std::erase(stamp, ':');
  return stamp + "-" + RandomTag();
}

std::string ClaimName(std::string_view stem, Clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A time before 1970 is raised to 0, as a minus sign would put a dash first and Classify would
  // not see a claim. The tag separates claims made within the same second.
  return fmt::format("{}{}{}-{}", stem, kClaimMark, std::max<std::int64_t>(seconds, 0), RandomTag());
}

std::string ReportName(std::string_view stem) { return std::string(stem) + std::string(kReportSuffix); }

std::string PathOf(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name);
}

bool RenameIn(const std::string& folder, std::string_view from, std::string_view to) {
  std::error_code ec;
  fs::rename(PathIn(folder, from), PathIn(folder, to), ec);
  return !ec;
}

bool RemoveIn(const std::string& folder, std::string_view name) {
  std::error_code ec;
  // A file that was already gone also gives false, without an error code.
  return fs::remove(PathIn(folder, name), ec) && !ec;
}

Status Remove(const std::string& folder, std::string_view name) {
  std::error_code ec;
  fs::remove(PathIn(folder, name), ec);
  if (ec) return Error{platform::ErrorCodeText(ec)};
  return Ok{};
}

Status MoveAside(const std::string& folder, std::string_view name, std::string_view aside_name) {
  const std::string aside = PathOf(folder, kAsideFolder);
  if (auto made = platform::MakeFolders(aside); !made) return made;
  std::string target(aside_name);
  std::error_code ec;
  // A name already taken gets a tag, as in "NAME.1a2b3c4d", so the earlier file is not replaced.
  // The rename below sets `ec` afresh, so only its own outcome is returned.
  if (fs::exists(PathIn(aside, target), ec)) target.append(".").append(RandomTag());
  fs::rename(PathIn(folder, name), PathIn(aside, target), ec);
  if (ec) return Error{platform::ErrorCodeText(ec)};
  return Ok{};
}

std::uintmax_t SizeIn(const std::string& folder, std::string_view name) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(PathIn(folder, name), ec);
  // A size that cannot be read looks the same as an empty file.
  return ec ? 0 : size;
}

bool OlderThan(const std::string& folder, std::string_view name, std::chrono::seconds age) {
  std::error_code ec;
  const auto written = fs::last_write_time(PathIn(folder, name), ec);
  // A file whose time cannot be read, or lies in the future, does not count as old.
  return !ec && fs::file_time_type::clock::now() - written > age;
}

}  // namespace pelmo::outbox
