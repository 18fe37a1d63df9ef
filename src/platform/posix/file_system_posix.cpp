#include <cstdio>

#include "platform/file_system.hpp"

namespace pelmo::platform {

FileHandle OpenFile(const std::string& utf8_path, const char* mode) {
  return FileHandle(std::fopen(utf8_path.c_str(), mode));
}

std::string ErrorCodeText(const std::error_code& ec) { return ec.message(); }

}  // namespace pelmo::platform
