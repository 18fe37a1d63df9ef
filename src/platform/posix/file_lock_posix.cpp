#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/file_lock.hpp"

namespace pelmo::platform {
namespace {

std::string ErrnoText(int code) { return std::generic_category().message(code != 0 ? code : EIO); }

}  // namespace

struct LockedFile::Impl {
  int fd = -1;
  ~Impl() {
    if (fd >= 0) (void)::close(fd);
  }
};

LockedFile::LockedFile(Outcome outcome, std::string why, std::unique_ptr<Impl> impl)
    : outcome_(outcome), why_(std::move(why)), impl_(std::move(impl)) {}
LockedFile::LockedFile(LockedFile&&) noexcept = default;
LockedFile& LockedFile::operator=(LockedFile&&) noexcept = default;
LockedFile::~LockedFile() = default;

LockedFile LockedFile::TryLock(const std::string& utf8_path) {
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (impl->fd < 0) {
    const int code = errno;
    return {code == ENOENT ? Outcome::kGone : Outcome::kFailed, ErrnoText(code), nullptr};
  }
  // flock: tied to the open file description, so two opens in one process
  // exclude each other (fcntl's locks would not).
  while (::flock(impl->fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    return {code == EWOULDBLOCK ? Outcome::kBusy : Outcome::kFailed, ErrnoText(code), nullptr};
  }
  return {Outcome::kLocked, {}, std::move(impl)};
}

bool LockedFile::Names(const std::string& utf8_path) const {
  if (!locked() || !impl_) return false;
  struct stat held {};
  struct stat named {};
  if (::fstat(impl_->fd, &held) != 0 || ::lstat(utf8_path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Result<std::string> LockedFile::ReadAll() const {
  if (!locked() || !impl_) return Error{"not locked"};
  std::string out;
  char buffer[16384];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(impl_->fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{ErrnoText(errno)};
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

void LockedFile::Release() {
  impl_.reset();
  if (outcome_ == Outcome::kLocked) outcome_ = Outcome::kGone;
}

}  // namespace pelmo::platform
