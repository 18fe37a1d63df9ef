#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/process_env.hpp"

namespace pelmo::platform {

std::optional<std::string> ProgramFolder() {
  std::error_code ec;
  // For a deleted program the kernel appends a marker to the file name; taking the parent path
  // drops it.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path().string();  // POSIX paths are bytes, kept as they are
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void FailCriticalErrorsQuietly() {}

void AttachStandardStreams(bool /*use_parent_console*/) {}

void ReleaseStandardStreams() {}

std::vector<std::string> FontFolders() {
  const char* windir = std::getenv("windir");
  const char* local = std::getenv("localappdata");
  // Either variable alone selects this layout, and the usual folders are then left out.
  if (windir != nullptr || local != nullptr) {
    std::vector<std::string> out;
    if (windir != nullptr) out.push_back(std::string(windir) + "/Fonts");
    if (local != nullptr) out.push_back(std::string(local) + "/Microsoft/Windows/Fonts");
    return out;
  }
  std::vector<std::string> out = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME"); home != nullptr)
    out.push_back(std::string(home) + "/.local/share/fonts");
  return out;
}

}  // namespace pelmo::platform
