#include "bundle/log_tail.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "platform/file_system.hpp"

namespace pelmo::bundle {
namespace {

// Whether the line at `at` opens a log entry: a prefix and a digit.
bool OpensEntry(std::string_view text, std::size_t at) {
  constexpr std::array<std::string_view, 4> kPrefixes = {"TRACE: ", "Info: ", "WARNING: ", "ERROR: "};
  for (const auto prefix : kPrefixes) {
    if (text.compare(at, prefix.size(), prefix) == 0) {
      const std::size_t digit = at + prefix.size();
      return digit < text.size() && std::isdigit(static_cast<unsigned char>(text[digit])) != 0;
    }
  }
  return false;
}

}  // namespace

Result<LogTail> ReadLogTail(const std::string& utf8_path, std::size_t limit) {
  platform::ClearFileError();
  platform::FileHandle file = platform::OpenFile(utf8_path, "rb");
  if (!file) return Error{"open " + utf8_path + ": " + platform::FileErrorText()};
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(platform::PathFromUtf8(utf8_path), ec);
  if (ec) return Error{"size " + utf8_path + ": " + platform::ErrorCodeText(ec)};
  LogTail tail;
  tail.file_size = size;
  tail.cut = size > limit;
  const std::size_t wanted = tail.cut ? limit : static_cast<std::size_t>(size);
  if (tail.cut && std::fseek(file.get(), -static_cast<long>(limit), SEEK_END) != 0) {
    return Error{"seek " + utf8_path + ": " + platform::FileErrorText()};
  }
  tail.text.resize(wanted);
  const std::size_t got = std::fread(tail.text.data(), 1, wanted, file.get());
  if (got != wanted && std::ferror(file.get()) != 0) {
    return Error{"read " + utf8_path + ": " + platform::FileErrorText()};
  }
  tail.text.resize(got);  // the file may have shrunk meanwhile
  if (!tail.cut) return tail;

  // The first byte read may sit in the middle of a line: only line starts
  // after it are candidates.
  std::size_t first_line = tail.text.find('\n');
  if (first_line == std::string::npos) {
    tail.text.clear();
    return tail;
  }
  ++first_line;
  for (std::size_t at = first_line; at < tail.text.size();) {
    if (OpensEntry(tail.text, at)) {
      tail.text.erase(0, at);
      return tail;
    }
    const std::size_t eol = tail.text.find('\n', at);
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  tail.text.erase(0, first_line);
  return tail;
}

}  // namespace pelmo::bundle
