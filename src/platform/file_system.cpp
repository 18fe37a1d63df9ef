/*
 * Converts between UTF-8 text and std::filesystem::path by way of char8_t strings, which the path
 * type reads as UTF-8 on every platform.
 */
#include "platform/file_system.hpp"

namespace pelmo::platform {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace pelmo::platform
