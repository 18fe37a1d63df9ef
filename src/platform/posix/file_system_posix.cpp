#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_system.hpp"

namespace pelmo::platform {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { (void)::closedir(d); }
};

std::string ErrnoText(int code) { return std::generic_category().message(code != 0 ? code : EIO); }

// A file descriptor closed on destruction unless released.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Creates a new file beside `target` for writing (mode 0666 less the umask,
// as the target itself would get), named target + ".tmp.<pid>.<n>".
int CreateBeside(const std::string& target, std::string& name, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::string WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoText(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes the rename itself durable; a folder that cannot be synced (some
// file systems refuse) leaves the file written all the same.
void SyncFolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
}

}  // namespace

Status WriteWholeFile(const std::string& utf8_path, std::string_view text, FileReaders readers) {
  std::string temp;
  Fd fd(CreateBeside(utf8_path, temp, readers == FileReaders::OwnerOnly ? 0600 : 0666));
  if (fd.get() < 0) return Error{ErrnoText(errno)};
  std::string failed = WriteAll(fd.get(), text);
  if (failed.empty() && ::fsync(fd.get()) != 0) failed = ErrnoText(errno);
  // The close may report a delayed write error (NFS, a full disk).
  if (failed.empty() && ::close(fd.release()) != 0) failed = ErrnoText(errno);
  if (failed.empty() && ::rename(temp.c_str(), utf8_path.c_str()) != 0) failed = ErrnoText(errno);
  if (!failed.empty()) {
    (void)::unlink(temp.c_str());
    return Error{failed};
  }
  SyncFolderOf(utf8_path);
  return Ok{};
}

FileHandle OpenFile(const std::string& utf8_path, const char* mode) {
  return FileHandle(std::fopen(utf8_path.c_str(), mode));
}

void ClearFileError() { errno = 0; }

std::string FileErrorText() { return ErrnoText(errno); }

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

Status MakeFolders(const std::string& utf8_path) {
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(utf8_path), ec);
  if (ec) return Error{ec.message()};
  return Ok{};
}

}  // namespace pelmo::platform
