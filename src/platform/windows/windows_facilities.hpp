// The Windows facilities, on the documented Windows API.
#pragma once

#include <map>

#include "platform/system_facilities.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::platform::win {

// RegOpenKeyExW and friends; keys close on destruction.
class WinRegistry final : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> Open(RegRoot root, const std::string& path,
                                            std::uint32_t access) override;
};

// GetLogicalDriveStringsW and GetDiskFreeSpaceExW, taken from Kernel32.dll,
// which is loaded on first use.
class KernelDrives final : public Drives {
 public:
  Result<std::string> LogicalDriveStrings() override;
  Result<DiskSpace> FreeSpace(const std::string& path) override;

 private:
  using GetLogicalDriveStringsWFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  using GetDiskFreeSpaceExWFn = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  Status Load();
  Module kernel32_;
  GetLogicalDriveStringsWFn get_drives_ = nullptr;
  GetDiskFreeSpaceExWFn get_space_ = nullptr;
};

// A Toolhelp32 snapshot for the list and the names; OpenProcess and
// TerminateProcess (exit code 1) to end one. One walk over the processes
// takes one snapshot: ListIds keeps the names it saw, and Name answers from
// them; only an id that listing did not see costs a snapshot of its own.
// Not thread-safe (the event task is its only user).
class ToolhelpProcesses final : public Processes {
 public:
  Result<std::vector<std::int32_t>> ListIds() override;
  Result<std::string> Name(std::int32_t pid) override;
  Result<std::unique_ptr<ProcessHandle>> Open(std::int32_t pid) override;
  std::int32_t OwnId() override;

 private:
  std::map<std::int32_t, std::string> listed_names_;
};

// CreateProcessW with one pipe for standard output and standard error. Bare
// names are found in the system folder or its wbem folder only.
class PipeRunner final : public CommandRunner {
 public:
  Result<std::string> Run(const std::string& program, const std::vector<std::string>& args) override;
};

// The full path of a bare `program` name in the system folder, then in its
// wbem folder (".exe" added when the name has no extension); a name with a
// folder part is used as given.
Result<std::wstring> ResolveSystemProgram(const std::string& program);

// One argument quoted by the rules CommandLineToArgvW reads back.
std::wstring QuoteArg(const std::wstring& arg);

// GlobalMemoryStatusEx, the registry's edition values, GetComputerNameExW,
// the process affinity and GetAdaptersAddresses.
class WinHost final : public HostInfo {
 public:
  Result<MemoryStatus> Memory() override;
  Result<std::string> EditionName() override;
  Result<std::string> HostName() override;
  int ProcessorCount() override;
  Result<std::vector<NetInterface>> Interfaces() override;
  std::optional<std::string> DotNetFrameworkFolder() override;
  Result<std::string> FirmwareUuid() override;
  std::string OsName() override;
  std::string ArchName() override;
};

}  // namespace pelmo::platform::win
