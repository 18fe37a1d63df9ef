/*
 * Finds the version in two stages: the names of the version folders are ranked first, and the
 * registry is read only when that scan yields nothing. The ranking sorts the names, splits each at
 * its dots and compares the numbers StrToInt gives, where unparsable text counts as 0. A folder
 * result is the whole name, such as v4.0.30319, while the registry result is the text of its
 * "Version" value.
 */
#include "app/checks/dotnet_version.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "log/logger.hpp"
#include "platform/file_system.hpp"
#include "platform/system_facilities.hpp"

namespace pelmo::app {
namespace {

std::string Utf8Name(const std::filesystem::path& p) { return platform::Utf8FromPath(p.filename()); }

std::vector<std::string> SplitDots(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

std::int64_t StrToInt(const std::string& text) {
  std::string_view digits(text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return 0;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The number must fill the text: "4x" stops at the x and gives 0 rather than 4.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  if (!negative && magnitude > kMax) return 0;
  if (negative && magnitude > kMax + 1) return 0;
  // The lowest value is returned by name because its magnitude, 9223372036854775808, has no
  // positive signed 64-bit form to negate.
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::string> ScanFrameworkFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(platform::PathFromUtf8(folder), ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    entries.push_back(it->path());
  }
  // A directory iterator promises no order. Sorting fixes which name wins a tie, since a later one
  // replaces an earlier one below.
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return Utf8Name(a) < Utf8Name(b); });

  std::int64_t best_major = 0;
  std::int64_t max_minor = 0;  // carried over from entry to entry
  std::optional<std::string> chosen;
  for (const fs::path& entry : entries) {
    const std::string name = Utf8Name(entry);
    // Links are not followed, so a symbolic link to a folder does not count as a directory here.
    fs::file_status st = fs::symlink_status(entry, ec);
    if (ec) {
      log::StdOut(fmt::format("Error getting info for {} : {}\n", name, platform::ErrorCodeText(ec)));
      continue;
    }
    if (!fs::is_directory(st)) continue;
    if (name.find('v') == std::string::npos) continue;
    std::vector<std::string> parts = SplitDots(name);
    if (parts.size() >= 2) max_minor = std::max(max_minor, StrToInt(parts[1]));
    std::string first = parts[0];
    first.erase(std::remove(first.begin(), first.end(), 'v'), first.end());
    const std::int64_t major = StrToInt(first);
    // With v2.0.50727, v3.0, v3.5 and v4.0.30319, the major rises to 2 and then 3, v3.5 replaces
    // v3.0 because the highest minor is now 5, and v4.0.30319 wins with major 4.
    if (major > best_major) {
      best_major = major;
      chosen = name;
    } else if (major == best_major && max_minor != 0) {
      chosen = name;
    }
  }
  // The test is on the major, not on `chosen`: a folder named "v.5" has major 0 and minor 5, so it
  // can set `chosen` without giving a usable version.
  if (best_major != 0) return chosen;
  return std::nullopt;
}

Result<std::string> getDotNetVersion(const Services& env) {
  if (auto folder = env.os->host().DotNetFrameworkFolder()) {
    if (auto found = ScanFrameworkFolder(*folder)) return *found;
  }
  // Reading needs no more than read access: a user without administrator
  // rights still gets the version that is there to read.
  auto key = env.os->registry().Open(platform::RegRoot::LocalMachine, kDotNetSetupKey, platform::kKeyRead);
  if (!key) return key.error();
  auto version = key.value()->ReadText("Version");
  if (!version) return version.error();
  log::StdLog(version.value());
  return version.value();
}

}  // namespace pelmo::app
