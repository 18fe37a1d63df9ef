// The operating-system facilities that the system-inspection actions use, one
// interface each: registry, drives, processes, child commands and host
// information. MakeSystemFacilities() gives the real ones of the platform this
// build is for (platform/windows or platform/posix); tests hand the actions
// the fakes of tests/support/fake_system.hpp instead.
//
// Every call returns its failure as a value (Result/Status) with the system's
// own error text; nothing here throws. All facilities are used from the
// window's event task only and keep no locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::platform {

// ---------------------------------------------------------------- registry

enum class RegRoot { CurrentUser, LocalMachine };

// Access rights of a registry key, with the numbers of the Windows API so the
// masks mean the same on every build.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;
inline constexpr std::uint32_t kKeyWow64_64 = 0x0100;  // the 64-bit view

// One open key. The destructor closes it, so a key is closed on every way
// out of the code that opened it.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // A DWORD or QWORD value; nullopt when the key has no value of that name.
  // Any other type, or unreadable: error.
  virtual Result<std::optional<std::uint64_t>> ReadInteger(const std::string& name) = 0;
  // A REG_SZ or REG_EXPAND_SZ value (not expanded), as UTF-8.
  virtual Result<std::string> ReadText(const std::string& name) = 0;
  // Writes a REG_DWORD value (replacing a value of any other type).
  virtual Status WriteDword(const std::string& name, std::uint32_t value) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `path` (backslash-separated) under `root` asking for `access`.
  virtual Result<std::unique_ptr<RegistryKey>> Open(RegRoot root, const std::string& path,
                                                    std::uint32_t access) = 0;
};

// ------------------------------------------------------------------ drives

struct DiskSpace {
  std::uint64_t total = 0;  // total size in bytes, as reported for the current user
  std::uint64_t free = 0;   // total free bytes, whatever the user's quota
};

class Drives {
 public:
  virtual ~Drives() = default;
  // The drive roots as GetLogicalDriveStringsW fills its 254-character
  // buffer: "C:\", a zero, "D:\", a zero, ..., one more zero. Characters
  // outside ASCII come back as '?'. Error when the call returns 0.
  virtual Result<std::string> LogicalDriveStrings() = 0;
  // The space of `path` ("C:"): the GetDiskFreeSpaceExW query.
  virtual Result<DiskSpace> FreeSpace(const std::string& path) = 0;
};

// --------------------------------------------------------------- processes

// An open process. The destructor closes the handle.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  // The executable's file name with its extension, read through this handle,
  // so it names the very process Terminate would end, even when the id has
  // since been given to another program. Error when the process has ended.
  virtual Result<std::string> Name() = 0;
  // Ends the process with exit code 1 (where the system lets the code be set).
  virtual Status Terminate() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // The ids of all running processes, in the system's order.
  virtual Result<std::vector<std::int32_t>> ListIds() = 0;
  // The executable's file name with its extension; error when the process is
  // gone or cannot be looked at.
  virtual Result<std::string> Name(std::int32_t pid) = 0;
  // Opens the process with the rights to query it, wait for it and end it.
  virtual Result<std::unique_ptr<ProcessHandle>> Open(std::int32_t pid) = 0;
  // The id of the calling process.
  virtual std::int32_t OwnId() = 0;
};

// ---------------------------------------------------------------- commands

using CommandClock = std::chrono::steady_clock;

// The time by which a command started on the calling thread must have
// ended (none: no limit). A command still running then is ended (its
// process killed) and Run gives an error. Set by whoever runs a fact with a
// time limit, for the thread the fact runs on; ScopedCommandDeadline sets it
// for a scope and puts back what was there.
std::optional<CommandClock::time_point> CommandDeadline();
class ScopedCommandDeadline {
 public:
  explicit ScopedCommandDeadline(std::optional<CommandClock::time_point> deadline);
  ~ScopedCommandDeadline();
  ScopedCommandDeadline(const ScopedCommandDeadline&) = delete;
  ScopedCommandDeadline& operator=(const ScopedCommandDeadline&) = delete;

 private:
  std::optional<CommandClock::time_point> saved_;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Starts `program` with `args`, inherits environment and working folder,
  // and waits for it. Returns standard output and standard error together,
  // in the order written, untrimmed. Error when it cannot be started
  // ("exec: ..."), or when it ends with a non-zero status ("exit status N");
  // the output is then discarded. A command that runs past the calling
  // thread's CommandDeadline is ended there ("ended at its time limit").
  // A bare program name is looked up in the system's own program folders only
  // (Windows: the system folder and its wbem folder; POSIX: the absolute
  // folders of PATH), never in the working folder.
  virtual Result<std::string> Run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// -------------------------------------------------------------------- host

struct MemoryStatus {
  std::uint64_t total = 0;      // total physical memory in bytes
  std::uint64_t available = 0;  // available physical memory in bytes
  std::uint32_t load = 0;       // memory load, whole percent 0..100
  // Kernel buffers, shared and page-cache memory where the system tells them
  // (Linux); 0 on Windows.
  std::uint64_t buffers = 0;
  std::uint64_t shared = 0;
  std::uint64_t cached = 0;
};

struct NetInterface {
  std::string name;                    // the adapter's friendly name
  std::vector<std::uint8_t> hardware;  // empty when it has none
};

class HostInfo {
 public:
  virtual ~HostInfo() = default;
  virtual Result<MemoryStatus> Memory() = 0;
  // The operating system's edition: on Windows "ProductName" (and
  // "CSDVersion") of the 64-bit view, composed by WindowsEditionName.
  virtual Result<std::string> EditionName() = 0;
  // The machine's physical DNS host name.
  virtual Result<std::string> HostName() = 0;
  // The number of logical processors this process may run on.
  virtual int ProcessorCount() = 0;
  // The network interfaces in the system's order.
  virtual Result<std::vector<NetInterface>> Interfaces() = 0;
  // The 64-bit .NET Framework folder; nullopt where the system has none.
  virtual std::optional<std::string> DotNetFrameworkFolder() = 0;
  // The machine's system UUID from the firmware's SMBIOS table, formatted
  // as SmbiosSystemUuid does; error where the system gives no table or the
  // table holds no UUID.
  virtual Result<std::string> FirmwareUuid() = 0;
  // "windows"/"linux"/..., and "amd64"/"arm64"/... of this build.
  virtual std::string OsName() = 0;
  virtual std::string ArchName() = 0;
};

// "ProductName" with "Microsoft " in front unless it already begins with
// "Microsoft", then a blank and the service pack when there is one.
std::string WindowsEditionName(const std::string& product_name,
                               const std::optional<std::string>& csd_version);

// ---------------------------------------------------------- the aggregate

struct SystemFacilities {
  SystemFacilities() = default;
  SystemFacilities(const SystemFacilities&) = delete;
  SystemFacilities& operator=(const SystemFacilities&) = delete;
  virtual ~SystemFacilities() = default;

  virtual Registry& registry() = 0;
  virtual Drives& drives() = 0;
  virtual Processes& processes() = 0;
  virtual CommandRunner& commands() = 0;
  virtual HostInfo& host() = 0;
};

// The real facilities of the platform this build is for.
std::unique_ptr<SystemFacilities> MakeSystemFacilities();

}  // namespace pelmo::platform
