// A file opened for appending whole lines with single writes (log files).
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmo::platform {

// Owns one descriptor; closes it on destruction.
class AppendFile {
 public:
  // Write-only, create (mode 0666), append; never truncates.
  static Result<AppendFile> Open(const std::string& path);
  // Standard error, not owned.
  static AppendFile StandardError();

  AppendFile(AppendFile&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
  AppendFile& operator=(AppendFile&&) = delete;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // One write() of the whole text; a failure is not reported.
  void Write(std::string_view text) const;

 private:
  AppendFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_;
  bool owned_;
};

}  // namespace pelmo::platform
