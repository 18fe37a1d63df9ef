#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <string>

#include "platform/append_file.hpp"
#include "platform/file_system.hpp"

namespace pelmo::platform {

Result<AppendFile> AppendFile::Open(const std::string& path) {
  // Paths are UTF-8 inside the tool; the CRT wants UTF-16 for non-ASCII names.
  int wlen = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(wlen > 0 ? static_cast<std::size_t>(wlen) : 1U, L'\0');
  if (wlen > 0) ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), wlen);
  ClearFileError();
  int fd = ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return Error{"open " + path + ": " + FileErrorText()};
  return AppendFile(fd, true);
}

AppendFile AppendFile::StandardError() { return {2, false}; }

AppendFile::~AppendFile() {
  if (owned_ && fd_ >= 0) ::_close(fd_);
}

void AppendFile::Write(std::string_view text) const {
  (void)::_write(fd_, text.data(), static_cast<unsigned>(text.size()));
}

}  // namespace pelmo::platform
