// The newest part of a log file, for a support bundle: at most a given number
// of bytes from its end, starting at the beginning of a log entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace pelmo::bundle {

struct LogTail {
  std::string text;             // the kept part
  std::uint64_t file_size = 0;  // the whole file's size
  bool cut = false;             // older entries were left out
};

// Reads no more than `limit` bytes from the end of the file at `utf8_path`
// (never the whole file), and drops what comes before the first entry that
// begins inside them: a line that starts with a logger's prefix ("TRACE: ",
// "Info: ", "WARNING: ", "ERROR: ") and a date. Without such a line the cut is
// at the first line start. A file no larger than `limit` is kept whole.
Result<LogTail> ReadLogTail(const std::string& utf8_path, std::size_t limit);

}  // namespace pelmo::bundle
