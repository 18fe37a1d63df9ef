/*
 * Finds the profile folder of the account running this process and returns it as UTF-8, or nullopt
 * as soon as one step fails.
 */
#include <windows.h>

#include <vector>

#include "platform/user.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform {

// The account's profile folder through the process token. userenv.dll is
// loaded from the system folder only.
std::optional<std::string> UserHomeDir() {
  using GetUserProfileDirectoryWFn = BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD);
  // Must outlive the use of get_profile, which points into this module.
  win::Module userenv(::LoadLibraryExW(L"userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (userenv.get() == nullptr) return std::nullopt;
  auto get_profile = win::Proc<GetUserProfileDirectoryWFn>(userenv.get(), "GetUserProfileDirectoryW");
  if (get_profile == nullptr) return std::nullopt;
  HANDLE raw = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw) == 0) return std::nullopt;
  win::Handle token(raw);
  DWORD size = 0;
  // Without a buffer this call fails as expected and only stores the needed length, so size is
  // checked instead of the result.
  get_profile(token.get(), nullptr, &size);
  if (size == 0) return std::nullopt;
  std::vector<wchar_t> buf(size + 1, L'\0');
  DWORD n = static_cast<DWORD>(buf.size());
  if (get_profile(token.get(), buf.data(), &n) == 0) return std::nullopt;
  return win::Narrow(buf.data());
}

}  // namespace pelmo::platform
