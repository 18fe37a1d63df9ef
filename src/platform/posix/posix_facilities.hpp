// The POSIX (Linux) facilities: the nearest honest equivalent of each Windows
// facility, or a clear failure where the system has none (the registry).
#pragma once

#include <string>
#include <vector>

#include "platform/system_facilities.hpp"

namespace pelmo::platform::posix {

// There is no registry: every Open fails with a text that says so.
class NoRegistry final : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> Open(RegRoot root, const std::string& path,
                                            std::uint32_t access) override;
};

// The root filesystem is C:; further mounted local (block-device) and network
// filesystems follow as D:, E:, ... up to Z:, in mount-table order, each
// filesystem once. The letters are assigned afresh on each drive listing.
class MountDrives final : public Drives {
 public:
  Result<std::string> LogicalDriveStrings() override;
  Result<DiskSpace> FreeSpace(const std::string& path) override;

 private:
  std::vector<std::string> mounts_;  // mounts_[0] is C:
};

// The mount points that become drive letters, C: first. `mounts_table` is
// the text of /proc/self/mounts.
std::vector<std::string> DriveMounts(const std::string& mounts_table);

// /proc processes; ending one sends SIGKILL (through a pidfd where the
// kernel has them, so a reused id is never hit).
class ProcProcesses final : public Processes {
 public:
  Result<std::vector<std::int32_t>> ListIds() override;
  Result<std::string> Name(std::int32_t pid) override;
  Result<std::unique_ptr<ProcessHandle>> Open(std::int32_t pid) override;
  std::int32_t OwnId() override;
};

// posix_spawn with one pipe for standard output and standard error.
class SpawnRunner final : public CommandRunner {
 public:
  Result<std::string> Run(const std::string& program, const std::vector<std::string>& args) override;
};

// /proc/meminfo, /etc/os-release, gethostname, sched_getaffinity, getifaddrs.
class LinuxHost final : public HostInfo {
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

// Parses /proc/meminfo text (values in kB).
Result<MemoryStatus> ParseMeminfo(const std::string& text);
// PRETTY_NAME (else NAME) of /etc/os-release text, unquoted.
Result<std::string> ParseOsRelease(const std::string& text);

// The whole file as text; error with the system's reason.
Result<std::string> ReadWholeFile(const std::string& path);
// strerror of `err`, thread-safe.
std::string ErrnoText(int err);

}  // namespace pelmo::platform::posix
