/*
 * Reads a file into a string in 64 KiB chunks, returning failures as errors.
 */
#include "base/read_file.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "platform/file_system.hpp"

namespace pelmo::base {

Result<std::string> ReadWholeFile(const std::string& path) {
  platform::ClearFileError();
  platform::FileHandle f = platform::OpenFile(path, "rb");
  if (!f) return Error{fmt::format("open {}: {}", path, platform::FileErrorText())};
  char buf[65536];
  std::string out;
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.append(buf, n);
    // A short read means end or error, and ferror tells which. A file of exactly 65536 bytes takes
    // a second, empty read.
    if (n < sizeof buf) {
      if (std::ferror(f.get()) != 0)
        return Error{fmt::format("read {}: {}", path, platform::FileErrorText())};
      return out;
    }
  }
}

}  // namespace pelmo::base
