#include "platform/file_system.hpp"

#include <cerrno>
#include <cstring>

namespace pelmo::platform {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string WriteWholeFile(const std::string& utf8_path, std::string_view text) {
  FileHandle f = OpenFile(utf8_path, "wb");
  if (!f) return std::generic_category().message(errno);
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), f.get());
  const int write_errno = errno;
  if (written != text.size()) return std::generic_category().message(write_errno != 0 ? write_errno : EIO);
  // The close flushes the buffer: a full disk often shows only here.
  errno = 0;
  const int closed = std::fclose(f.release());
  if (closed != 0) return std::generic_category().message(errno != 0 ? errno : EIO);
  return {};
}

}  // namespace pelmo::platform
