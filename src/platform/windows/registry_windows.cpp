/*
 * Opens registry keys, reads integers and text from them and writes 32-bit integers.
 * WinRegistry::Open turns a root and a path into a WinKey, which owns the system's key handle
 * until it is destroyed. The access given to Open holds for all later calls, so a write through a
 * key opened without that right returns the system's error. A missing value is an empty optional
 * from ReadInteger but an error from ReadText.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/windows/windows_facilities.hpp"

namespace pelmo::platform::win {
namespace {

constexpr const char* kUnexpectedType = "unexpected key value type";

// One open key; RegCloseKey on destruction.
class WinKey final : public RegistryKey {
 public:
  explicit WinKey(HKEY key) : key_(key) {}
  // A copy would close the same key twice.
  WinKey(const WinKey&) = delete;
  WinKey& operator=(const WinKey&) = delete;
  ~WinKey() override { ::RegCloseKey(key_); }

  Result<std::optional<std::uint64_t>> ReadInteger(const std::string& name) override {
    const std::wstring wname = Widen(name);
    DWORD type = 0;
    // Eight bytes hold the largest integer type, so a longer value ends in ERROR_MORE_DATA and is
    // reported as a wrong type.
    BYTE data[8] = {};
    DWORD size = sizeof data;
    LSTATUS rc = ::RegQueryValueExW(key_, wname.c_str(), nullptr, &type, data, &size);
    if (rc == ERROR_MORE_DATA) return Error{kUnexpectedType};
    // Lets the caller tell an absent value from a stored 0.
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::uint64_t>{};
    if (rc != ERROR_SUCCESS) return Error{ErrorText(static_cast<DWORD>(rc))};
    if (type == REG_DWORD && size == 4) {
      DWORD v = 0;
      std::memcpy(&v, data, 4);
      return std::optional<std::uint64_t>{v};
    }
    if (type == REG_QWORD && size == 8) {
      std::uint64_t v = 0;
      std::memcpy(&v, data, 8);
      return std::optional<std::uint64_t>{v};
    }
    return Error{kUnexpectedType};
  }

  Result<std::string> ReadText(const std::string& name) override {
    const std::wstring wname = Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call reports only the type and the size in bytes.
    LSTATUS rc = ::RegQueryValueExW(key_, wname.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return Error{ErrorText(static_cast<DWORD>(rc))};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return Error{kUnexpectedType};
    // The value may grow between the two calls; try again a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
      // For a size of 10 bytes this makes 5 + 2 = 7 characters, of which 6 (12 bytes) are offered
      // to the call.
      std::vector<wchar_t> buf(size / sizeof(wchar_t) + 2, L'\0');
      DWORD bytes = static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t));
      rc = ::RegQueryValueExW(key_, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                              &bytes);
      if (rc == ERROR_MORE_DATA) {
        // The failed call has put the size it needs into `bytes`; the next attempt allocates from
        // that.
        size = bytes;
        continue;
      }
      if (rc != ERROR_SUCCESS) return Error{ErrorText(static_cast<DWORD>(rc))};
      // Checked again, as the value may have been replaced since the first call.
      if (type != REG_SZ && type != REG_EXPAND_SZ) return Error{kUnexpectedType};
      // Stored text need not end in a null, so its length comes from the byte count; trailing
      // nulls are then dropped.
      std::wstring text(buf.data(), bytes / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      return Narrow(text);
    }
    // The value outgrew the buffer on all four attempts.
    return Error{ErrorText(ERROR_MORE_DATA)};
  }

  Status WriteDword(const std::string& name, std::uint32_t value) override {
    const std::wstring wname = Widen(name);
    DWORD v = value;
    BYTE data[4];
    std::memcpy(data, &v, 4);
    LSTATUS rc = ::RegSetValueExW(key_, wname.c_str(), 0, REG_DWORD, data, sizeof data);
    if (rc != ERROR_SUCCESS) return Error{ErrorText(static_cast<DWORD>(rc))};
    return Ok{};
  }

 private:
  HKEY key_;
};

}  // namespace

// Opens an existing key only; a missing one is an error and is not created.
Result<std::unique_ptr<RegistryKey>> WinRegistry::Open(RegRoot root, const std::string& path,
                                                       std::uint32_t access) {
  HKEY base = root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  HKEY key = nullptr;
  LSTATUS rc = ::RegOpenKeyExW(base, Widen(path).c_str(), 0, static_cast<REGSAM>(access), &key);
  if (rc != ERROR_SUCCESS) return Error{ErrorText(static_cast<DWORD>(rc))};
  return std::unique_ptr<RegistryKey>(std::make_unique<WinKey>(key));
}

}  // namespace pelmo::platform::win
