// The words of the download progress, shared by the window and the terminal.
#pragma once

#include <cstdint>
#include <string>

namespace pelmo::app {

// "512 B", "12.5 KiB", "3.0 MiB", "1.25 GiB".
std::string ByteText(std::uint64_t bytes);

// "3.0 MiB of 256.0 MiB, 12.5 MiB/s"; without a length (total < 0)
// "3.0 MiB, 12.5 MiB/s".
std::string ProgressText(std::uint64_t received, std::int64_t total, double bytes_per_second);

// Whole percent of `total` (0 to 100); 0 without a length.
int ProgressPercent(std::uint64_t received, std::int64_t total);

}  // namespace pelmo::app
