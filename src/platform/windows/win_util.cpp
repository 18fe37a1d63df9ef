/*
 * Converts text between UTF-8 and UTF-16 in two calls, one to measure and one to fill, and fetches
 * error texts and the system folder; a failed conversion or lookup yields an empty string or a
 * fallback text.
 */
#include "platform/windows/win_util.hpp"

#include <string>

namespace pelmo::platform::win {

std::wstring Widen(const std::string& utf8) {
  // The API treats a length of 0 as an error, so empty text returns early.
  if (utf8.empty()) return {};
  // The explicit length keeps a terminator out of n: the two bytes of "é" give n = 1.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 0U, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0U, '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                          nullptr);
  }
  return out;
}

std::string Narrow(const wchar_t* utf16) {
  return utf16 == nullptr ? std::string() : Narrow(std::wstring(utf16));
}

std::string ErrorText(DWORD code) {
  wchar_t buf[512] = {};
  // No arguments are passed, so inserts such as %1 must stay unexpanded.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buf, static_cast<DWORD>(sizeof buf / sizeof buf[0]), nullptr);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r')) --n;
  if (n == 0) return "winapi error #" + std::to_string(code);
  return Narrow(std::wstring(buf, n));
}

std::wstring SystemFolder() {
  wchar_t buf[MAX_PATH + 1] = {};
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  // A result above MAX_PATH is the size needed, not a length written to buf.
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring dir(buf, n);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return dir;
}

}  // namespace pelmo::platform::win
