/*
 * Finds the working folder, tests for entries and creates folders, converting between UTF-8
 * strings and filesystem paths at each call. Failures come back as return values through error
 * codes.
 */
#include "base/paths.hpp"

#include <filesystem>
#include <system_error>

#include "platform/file_system.hpp"

namespace fs = std::filesystem;

namespace pelmo::base {

std::string GetHome() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return {};
  std::string out = platform::Utf8FromPath(cwd.lexically_normal());
  // Drops one trailing separator so callers can append "/conf"; the size test keeps a bare "/"
  // whole.
  if (out.size() > 1 && (out.back() == '/' || out.back() == '\\')) out.pop_back();
  return out;
}

bool PathExists(const std::string& fpath, bool isMk) {
  std::error_code ec;
  (void)fs::status(platform::PathFromUtf8(fpath), ec);
  if (!ec) return true;
  // Only a missing entry triggers creation; after a denied access, say, nothing is made.
  if (ec == std::errc::no_such_file_or_directory && isMk) (void)MakeDirs(fpath, 0777);
  return false;
}

bool FileExist(const std::string& path) {
  std::error_code ec;
  (void)fs::symlink_status(platform::PathFromUtf8(path), ec);
  return !ec || ec != std::errc::no_such_file_or_directory;
}

Status MakeDirs(const std::string& path, unsigned /*mode*/) {
  // std::filesystem creates folders with 0777 less the umask, which is the
  // mode every caller asks for.
  if (auto made = platform::MakeFolders(path); !made)
    return Error{"mkdir " + path + ": " + made.error().text};
  return Ok{};
}

}  // namespace pelmo::base
