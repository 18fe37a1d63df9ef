#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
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

// Creates a new file beside `target` for writing, shared with no one, named
// target + ".tmp.<pid>.<n>".
win::Handle CreateBeside(const std::wstring& target, std::wstring& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + L".tmp." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(counter++);
    win::Handle file(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return win::Handle();
}

bool WriteAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
    DWORD written = 0;
    if (::WriteFile(file, text.data(), chunk, &written, nullptr) == FALSE) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

// The new file takes the folder's inherited ACL (no security attributes of
// its own), which is never wider than the folder's, for either `readers`.
Status WriteWholeFile(const std::string& utf8_path, std::string_view text, FileReaders /*readers*/) {
  const std::wstring target = win::Widen(utf8_path);
  std::wstring temp;
  win::Handle file = CreateBeside(target, temp);
  if (!file.valid()) return Error{win::LastErrorText()};
  bool ok = WriteAll(file.get(), text) && ::FlushFileBuffers(file.get()) != FALSE;
  DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
  // Once flushed, the bytes are on the disk: the close has nothing left to report.
  file.Reset();
  if (ok && ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
                FALSE) {
    ok = false;
    code = ::GetLastError();
  }
  if (!ok) {
    (void)::DeleteFileW(temp.c_str());
    return Error{win::ErrorText(code)};
  }
  return Ok{};
}

FileHandle OpenFile(const std::string& utf8_path, const char* mode) {
  return FileHandle(::_wfopen(win::Widen(utf8_path).c_str(), win::Widen(mode).c_str()));
}

// The C runtime keeps the system's code of a failed file call in _doserrno
// and only a mapped, coarser errno beside it ("Permission denied" for a
// sharing violation).
void ClearFileError() {
  errno = 0;
  _doserrno = 0;
}

std::string FileErrorText() {
  const auto code = static_cast<DWORD>(_doserrno);
  if (code != 0) return win::ErrorText(code);
  return std::generic_category().message(errno != 0 ? errno : EIO);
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

Status MakeFolders(const std::string& utf8_path) {
  const auto is_folder = [](const std::filesystem::path& p) {
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  const std::filesystem::path target = PathFromUtf8(utf8_path).lexically_normal();
  // From the root down: each missing folder is made in turn, and the first
  // that cannot be made says why.
  std::filesystem::path sofar = target.root_path();
  for (const auto& part : target.relative_path()) {
    if (part.empty()) continue;
    sofar /= part;
    if (is_folder(sofar)) continue;
    if (::CreateDirectoryW(sofar.c_str(), nullptr) != FALSE) continue;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS && is_folder(sofar)) continue;  // made meanwhile by another
    return Error{win::ErrorText(code)};
  }
  return Ok{};
}

std::string ErrorCodeText(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win::ErrorText(static_cast<DWORD>(ec.value()));
  return ec.message();
}

}  // namespace pelmo::platform
