#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process_env.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wide = win::Widen(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD need = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (need == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(need, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), need);
  if (n >= need) return std::string();  // changed between the two calls
  value.resize(n);
  return win::Narrow(value);
}

std::optional<std::string> ProgramFolder() {
  std::wstring path(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return std::nullopt;
  path.resize(n);
  auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::string(".");
  return win::Narrow(path.substr(0, slash));
}

void SetEnv(const std::string& name, const std::string& value) {
  // Both the C runtime's copy and the process block: getenv and child
  // processes see the same value.
  const std::wstring wname = win::Widen(name);
  const std::wstring wvalue = win::Widen(value);
  ::_wputenv_s(wname.c_str(), wvalue.c_str());
  ::SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
}

namespace {

// True when the handle is something output can go to (console, file, pipe).
bool Usable(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Points `stream` at the console and makes descriptor `fd` (1 or 2) and the
// process's standard handle `which` the console too. A window program's C
// runtime starts with descriptors 0 to 2 bound to nothing, and the reopened
// stream may get another descriptor; code that writes to descriptor 2
// directly (the standard error log) would then write nowhere.
void ToConsole(FILE* stream, int fd, DWORD which) {
  FILE* ignored = nullptr;
  if (::freopen_s(&ignored, "CONOUT$", "w", stream) != 0) return;
  const int now = ::_fileno(stream);
  if (now >= 0 && now != fd) (void)::_dup2(now, fd);
  const intptr_t handle = ::_get_osfhandle(fd);
  if (handle != -1) ::SetStdHandle(which, reinterpret_cast<HANDLE>(handle));
}

// The caller's console output code page, given back when the program ends.
UINT saved_output_cp = 0;

void RestoreOutputCodePage() {
  if (saved_output_cp != 0) ::SetConsoleOutputCP(saved_output_cp);
  saved_output_cp = 0;
}

}  // namespace

void FailCriticalErrorsQuietly() {
  // The other bits of the mode are the system's or the parent's: kept.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
}

void ReleaseStandardStreams() { RestoreOutputCodePage(); }

void AttachStandardStreams(bool use_parent_console) {
  const bool out_ok = Usable(STD_OUTPUT_HANDLE);
  const bool err_ok = Usable(STD_ERROR_HANDLE);
  if (use_parent_console && (!out_ok || !err_ok) && ::AttachConsole(ATTACH_PARENT_PROCESS) != 0) {
    // Only the streams that had nowhere to go are pointed at the console;
    // redirected ones stay as the caller set them.
    if (!out_ok) {
      ToConsole(stdout, 1, STD_OUTPUT_HANDLE);
      std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    }
    if (!err_ok) ToConsole(stderr, 2, STD_ERROR_HANDLE);
  }
  // Lines end in a bare line feed, as on every system: no CR is added.
  (void)::_setmode(::_fileno(stdout), _O_BINARY);
  (void)::_setmode(::_fileno(stderr), _O_BINARY);
  (void)::_setmode(1, _O_BINARY);
  (void)::_setmode(2, _O_BINARY);
  // A console shows our UTF-8 bytes as text only in the UTF-8 code page. The
  // console is the caller's (cmd, PowerShell): its code page is given back
  // when the program ends.
  if (::GetConsoleWindow() != nullptr) {
    const UINT before = ::GetConsoleOutputCP();
    if (before != 0 && before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0) {
      saved_output_cp = before;
      (void)std::atexit(RestoreOutputCodePage);
    }
  }
}

std::vector<std::string> FontFolders() {
  std::vector<std::string> out;
  std::string windir = GetEnv("windir").value_or("");
  std::string local = GetEnv("localappdata").value_or("");
  out.push_back(windir + "\\Fonts");
  out.push_back(local + "\\Microsoft\\Windows\\Fonts");
  return out;
}

}  // namespace pelmo::platform
