#include <windows.h>

#include <utility>

#include "platform/file_lock.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform {
namespace {

// The locked byte: far past the end of any real file, so the lock never
// refuses a read or write of the content through another handle.
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

struct LockedFile::Impl {
  win::Handle file;
  ~Impl() {
    if (file.valid()) {
      OVERLAPPED at{};
      at.OffsetHigh = kLockOffsetHigh;
      (void)::UnlockFileEx(file.get(), 0, 1, 0, &at);
    }
  }
};

LockedFile::LockedFile(Outcome outcome, std::string why, std::unique_ptr<Impl> impl)
    : outcome_(outcome), why_(std::move(why)), impl_(std::move(impl)) {}
LockedFile::LockedFile(LockedFile&&) noexcept = default;
LockedFile& LockedFile::operator=(LockedFile&&) noexcept = default;
LockedFile::~LockedFile() = default;

LockedFile LockedFile::TryLock(const std::string& utf8_path) {
  auto impl = std::make_unique<Impl>();
  // Shared for everything, deletion and renaming included: the holder (and
  // others) rename and remove the file while it is locked.
  impl->file = win::Handle(::CreateFileW(win::Widen(utf8_path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!impl->file.valid()) {
    const DWORD code = ::GetLastError();
    const bool gone = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                      code == ERROR_ACCESS_DENIED;  // a file whose removal is pending
    return {gone ? Outcome::kGone : Outcome::kFailed, win::ErrorText(code), nullptr};
  }
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(impl->file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) ==
      FALSE) {
    const DWORD code = ::GetLastError();
    impl->file.Reset();  // nothing to unlock
    return {code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? Outcome::kBusy : Outcome::kFailed,
            win::ErrorText(code), nullptr};
  }
  return {Outcome::kLocked, {}, std::move(impl)};
}

bool LockedFile::Names(const std::string& utf8_path) const {
  if (!locked() || !impl_) return false;
  // Reading the attributes is the least right that shows the file's index.
  const win::Handle named(::CreateFileW(win::Widen(utf8_path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!named.valid()) return false;
  BY_HANDLE_FILE_INFORMATION held{};
  BY_HANDLE_FILE_INFORMATION other{};
  if (::GetFileInformationByHandle(impl_->file.get(), &held) == FALSE ||
      ::GetFileInformationByHandle(named.get(), &other) == FALSE) {
    return false;
  }
  // The file index alone: it tells files of one volume apart, and a file is
  // only renamed within its folder. (Wine reports no volume serial for a
  // handle whose file has been renamed since it was opened.)
  return held.nFileIndexHigh == other.nFileIndexHigh && held.nFileIndexLow == other.nFileIndexLow;
}

Result<std::string> LockedFile::ReadAll() const {
  if (!locked() || !impl_) return Error{"not locked"};
  std::string out;
  char buffer[16384];
  LARGE_INTEGER at{};
  for (;;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at.QuadPart & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(at.QuadPart >> 32);
    DWORD n = 0;
    if (::ReadFile(impl_->file.get(), buffer, sizeof buffer, &n, &where) == FALSE) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return out;
      return Error{win::LastErrorText()};
    }
    if (n == 0) return out;
    out.append(buffer, n);
    at.QuadPart += n;
  }
}

void LockedFile::Release() {
  impl_.reset();
  if (outcome_ == Outcome::kLocked) outcome_ = Outcome::kGone;
}

}  // namespace pelmo::platform
