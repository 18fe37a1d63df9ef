/*
 * Formats byte counts, rates and percentages for a download; ProgressText uses ByteText for the
 * amounts and the rate alike.
 */
#include "app/core/progress_text.hpp"

#include <fmt/format.h>

namespace pelmo::app {

std::string ByteText(std::uint64_t bytes) {
  constexpr double kKiB = 1024.0;
  const auto b = static_cast<double>(bytes);
  if (bytes < 1024) return fmt::format("{} B", bytes);
  // For example, 12800 bytes / 1024 gives "12.5 KiB".
  if (b < kKiB * kKiB) return fmt::format("{:.1f} KiB", b / kKiB);
  if (b < kKiB * kKiB * kKiB) return fmt::format("{:.1f} MiB", b / (kKiB * kKiB));
  return fmt::format("{:.2f} GiB", b / (kKiB * kKiB * kKiB));
}

std::string ProgressText(std::uint64_t received, std::int64_t total, double bytes_per_second) {
  // A negative rate must become 0 before the cast, which is undefined for negative values.
  const std::string rate =
      ByteText(bytes_per_second > 0 ? static_cast<std::uint64_t>(bytes_per_second) : 0) + "/s";
  if (total < 0) return fmt::format("{}, {}", ByteText(received), rate);
  return fmt::format("{} of {}, {}", ByteText(received), ByteText(static_cast<std::uint64_t>(total)), rate);
}

int ProgressPercent(std::uint64_t received, std::int64_t total) {
  // An empty download counts as complete, an unknown length as 0.
  if (total <= 0) return total == 0 ? 100 : 0;
  const auto t = static_cast<std::uint64_t>(total);
  if (received >= t) return 100;
  // The cast cuts off the fraction: 2 of 3 bytes gives 66.
  return static_cast<int>(static_cast<double>(received) * 100.0 / static_cast<double>(t));
}

}  // namespace pelmo::app
