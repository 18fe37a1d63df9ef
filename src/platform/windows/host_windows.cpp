#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/smbios.hpp"
#include "platform/windows/adapter_list.hpp"
#include "platform/windows/windows_facilities.hpp"

namespace pelmo::platform::win {

Result<MemoryStatus> WinHost::Memory() {
  MEMORYSTATUSEX ms{};
  ms.dwLength = sizeof ms;
  if (::GlobalMemoryStatusEx(&ms) == 0) return Error{LastErrorText()};
  MemoryStatus m;
  m.total = ms.ullTotalPhys;
  m.available = ms.ullAvailPhys;
  m.load = ms.dwMemoryLoad;
  return m;
}

Result<std::string> WinHost::EditionName() {
  // Read-only, in the 64-bit view.
  WinRegistry registry;
  auto key = registry.Open(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           kKeyRead | kKeyWow64_64);
  if (!key) return key.error();
  auto product = key.value()->ReadText("ProductName");
  if (!product) return product.error();
  auto csd = key.value()->ReadText("CSDVersion");
  return WindowsEditionName(product.value(), csd ? std::optional(csd.value()) : std::nullopt);
}

Result<std::string> WinHost::HostName() {
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return Error{LastErrorText()};
  std::vector<wchar_t> buf(size + 1, L'\0');
  DWORD n = static_cast<DWORD>(buf.size());
  if (::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf.data(), &n) == 0)
    return Error{LastErrorText()};
  return Narrow(std::wstring(buf.data(), n));
}

int WinHost::ProcessorCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) != 0 &&
      process_mask != 0) {
    return std::popcount(static_cast<std::uint64_t>(process_mask));
  }
  SYSTEM_INFO si{};
  ::GetSystemInfo(&si);
  return static_cast<int>(si.dwNumberOfProcessors);
}

Result<std::vector<NetInterface>> WinHost::Interfaces() {
  auto list = ListAdapters(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
  if (!list) return list.error();
  std::vector<NetInterface> out;
  for (const auto* a = list.value().First(); a != nullptr; a = a->Next) {
    NetInterface iface;
    iface.name = Narrow(a->FriendlyName);
    const ULONG len = std::min<ULONG>(a->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
    iface.hardware.assign(a->PhysicalAddress, a->PhysicalAddress + len);
    out.push_back(std::move(iface));
  }
  return out;
}

std::optional<std::string> WinHost::DotNetFrameworkFolder() {
  return std::string("C:/Windows/Microsoft.NET/Framework64");
}

Result<std::string> WinHost::FirmwareUuid() {
  // The raw SMBIOS provider, 'RSMB' as a big-endian four-character code;
  // reading it needs no rights.
  constexpr DWORD kRawSmbios = (DWORD{'R'} << 24) | (DWORD{'S'} << 16) | (DWORD{'M'} << 8) | DWORD{'B'};
  // The table may change between the size query and the read; try again a
  // few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const UINT size = ::GetSystemFirmwareTable(kRawSmbios, 0, nullptr, 0);
    if (size == 0) return Error{"GetSystemFirmwareTable: " + LastErrorText()};
    std::vector<std::uint8_t> raw(size);
    const UINT got = ::GetSystemFirmwareTable(kRawSmbios, 0, raw.data(), size);
    if (got == 0) return Error{"GetSystemFirmwareTable: " + LastErrorText()};
    if (got > size) continue;
    raw.resize(got);
    auto uuid = SmbiosSystemUuid(raw);
    if (!uuid) return Error{"the SMBIOS table holds no system UUID"};
    return *uuid;
  }
  return Error{"GetSystemFirmwareTable: the table keeps changing size"};
}

std::string WinHost::OsName() { return "windows"; }

std::string WinHost::ArchName() {
#if defined(_M_X64) || defined(__x86_64__)
  return "amd64";
#elif defined(_M_ARM64) || defined(__aarch64__)
  return "arm64";
#else
  return "386";
#endif
}

}  // namespace pelmo::platform::win
