#include <windows.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/file_system.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform {
namespace {

// A search handle is closed with FindClose, not CloseHandle.
struct FindCloser {
  void operator()(HANDLE h) const { (void)::FindClose(h); }
};
using FindHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser>;

}  // namespace

FileHandle OpenFile(const std::string& utf8_path, const char* mode) {
  return FileHandle(::_wfopen(win::Widen(utf8_path).c_str(), win::Widen(mode).c_str()));
}

std::vector<FolderEntry> ListFolder(const std::string& utf8_folder) {
  std::vector<FolderEntry> out;
  std::wstring pattern = win::Widen(utf8_folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  const HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                          nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) return out;
  const FindHandle search(first);
  do {
    const std::wstring_view name = static_cast<const wchar_t*>(data.cFileName);
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = data.dwFileAttributes;
    const bool folder =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    out.push_back({win::Narrow(static_cast<const wchar_t*>(data.cFileName)), folder});
  } while (::FindNextFileW(search.get(), &data) != FALSE);
  return out;
}

std::string ErrorCodeText(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win::ErrorText(static_cast<DWORD>(ec.value()));
  return ec.message();
}

}  // namespace pelmo::platform
