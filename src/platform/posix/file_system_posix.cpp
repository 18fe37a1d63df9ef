#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/file_system.hpp"

namespace pelmo::platform {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { (void)::closedir(d); }
};

}  // namespace

FileHandle OpenFile(const std::string& utf8_path, const char* mode) {
  return FileHandle(std::fopen(utf8_path.c_str(), mode));
}

std::vector<FolderEntry> ListFolder(const std::string& utf8_folder) {
  std::vector<FolderEntry> out;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(utf8_folder.c_str()));
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = static_cast<const char*>(e->d_name);
    if (name == "." || name == "..") continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {  // file systems that do not say; the link itself is looked at
      struct stat st {};
      folder = ::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(name), folder});
  }
  return out;
}

std::string ErrorCodeText(const std::error_code& ec) { return ec.message(); }

}  // namespace pelmo::platform
