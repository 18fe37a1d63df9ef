#include <windows.h>

#include <cstdio>

#include "platform/file_system.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform {

FileHandle OpenFile(const std::string& utf8_path, const char* mode) {
  return FileHandle(::_wfopen(win::Widen(utf8_path).c_str(), win::Widen(mode).c_str()));
}

std::string ErrorCodeText(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win::ErrorText(static_cast<DWORD>(ec.value()));
  return ec.message();
}

}  // namespace pelmo::platform
