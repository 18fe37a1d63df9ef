#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/process_env.hpp"

namespace pelmo::platform {
namespace {

std::string Narrow(const std::wstring& w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0U, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Widen(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 0U, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string EnvVar(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
  if (n == 0 || n >= 32768) return {};
  return Narrow(std::wstring(buf, n));
}

}  // namespace

std::optional<std::string> ProgramFolder() {
  std::wstring path(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return std::nullopt;
  path.resize(n);
  auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::string(".");
  return Narrow(path.substr(0, slash));
}

void SetEnv(const std::string& name, const std::string& value) {
  ::_wputenv_s(Widen(name).c_str(), Widen(value).c_str());
}

std::vector<std::string> FontFolders() {
  std::vector<std::string> out;
  std::string windir = EnvVar(L"windir");
  std::string local = EnvVar(L"localappdata");
  out.push_back(windir + "\\Fonts");
  out.push_back(local + "\\Microsoft\\Windows\\Fonts");
  return out;
}

}  // namespace pelmo::platform
