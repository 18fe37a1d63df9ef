#include <windows.h>

#include "platform/windows/windows_facilities.hpp"

namespace pelmo::platform::win {
namespace {

// SEM_FAILCRITICALERRORS for the calling thread while it asks about drives,
// whatever the process's mode: a drive without a medium answers with an
// error, never with a dialog holding the thread. The thread's own mode is
// given back at the end.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { ::SetThreadErrorMode(::GetThreadErrorMode() | SEM_FAILCRITICALERRORS, &before_); }
  ~QuietDriveErrors() { ::SetThreadErrorMode(before_, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD before_ = 0;
};

}  // namespace

Status KernelDrives::Load() {
  if (get_drives_ != nullptr && get_space_ != nullptr) return Ok{};
  if (kernel32_.get() == nullptr) {
    HMODULE m = ::LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (m == nullptr) return Error{"Kernel32.dll: " + LastErrorText()};
    kernel32_.Reset(m);
  }
  get_drives_ = Proc<GetLogicalDriveStringsWFn>(kernel32_.get(), "GetLogicalDriveStringsW");
  get_space_ = Proc<GetDiskFreeSpaceExWFn>(kernel32_.get(), "GetDiskFreeSpaceExW");
  if (get_drives_ == nullptr || get_space_ == nullptr) return Error{"Kernel32.dll: " + LastErrorText()};
  return Ok{};
}

Result<std::string> KernelDrives::LogicalDriveStrings() {
  if (auto loaded = Load(); !loaded) return loaded.error();
  constexpr DWORD kChars = 254;
  wchar_t buf[kChars] = {};
  DWORD n = get_drives_(kChars, buf);
  if (n == 0) return Error{LastErrorText()};
  std::string roots;
  roots.reserve(kChars);
  for (DWORD i = 0; i < kChars; ++i) {
    wchar_t c = buf[i];
    roots += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return roots;
}

Result<DiskSpace> KernelDrives::FreeSpace(const std::string& path) {
  if (auto loaded = Load(); !loaded) return loaded.error();
  ULARGE_INTEGER caller_free{};  // the free bytes the caller may use: not needed
  ULARGE_INTEGER total{};
  ULARGE_INTEGER total_free{};
  const QuietDriveErrors quiet;
  if (get_space_(Widen(path).c_str(), &caller_free, &total, &total_free) == 0) return Error{LastErrorText()};
  return DiskSpace{total.QuadPart, total_free.QuadPart};
}

}  // namespace pelmo::platform::win
