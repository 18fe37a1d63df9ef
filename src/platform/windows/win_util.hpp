// Small Windows helpers of the platform layer: UTF-8/UTF-16 conversion, the
// system's error texts and an owner for kernel handles.
#pragma once

#include <windows.h>

#include <string>

namespace pelmo::platform::win {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16);

// The system's message for `code` (FormatMessageW), without the trailing
// line break; "winapi error #N" when the system has none.
std::string ErrorText(DWORD code);
inline std::string LastErrorText() { return ErrorText(::GetLastError()); }

// The system folder (GetSystemDirectoryW), without a trailing backslash.
std::wstring SystemFolder();

// Owns one kernel handle; closes it on destruction. Both null and
// INVALID_HANDLE_VALUE mean "no handle".
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  ~Handle() { Reset(); }

  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Owns a loaded module (FreeLibrary on destruction).
class Module {
 public:
  Module() = default;
  explicit Module(HMODULE m) : m_(m) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (m_ != nullptr) ::FreeLibrary(m_);
  }
  [[nodiscard]] HMODULE get() const { return m_; }
  void Reset(HMODULE m) {
    if (m_ != nullptr) ::FreeLibrary(m_);
    m_ = m;
  }

 private:
  HMODULE m_ = nullptr;
};

// A function of a loaded module as a typed pointer; nullptr when missing.
template <class Fn>
Fn Proc(HMODULE module, const char* name) {
  FARPROC p = ::GetProcAddress(module, name);
  // Through the generic function pointer type, which every function pointer
  // may be converted to and back.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

}  // namespace pelmo::platform::win
