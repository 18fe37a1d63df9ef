/*
 * Implements AppendFile directly on POSIX descriptors, with no buffer in between.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.hpp"

namespace pelmo::platform {

Result<AppendFile> AppendFile::Open(const std::string& path) {
  // O_APPEND puts each write at the current end of the file, even with several writers; O_CLOEXEC
  // keeps the descriptor out of spawned programs.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Error{"open " + path + ": " + std::strerror(errno)};
  return AppendFile(fd, true);
}

AppendFile AppendFile::StandardError() { return {STDERR_FILENO, false}; }

AppendFile::~AppendFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void AppendFile::Write(std::string_view text) const {
  [[maybe_unused]] auto n = ::write(fd_, text.data(), text.size());
}

}  // namespace pelmo::platform
