// Fakes of every operating-system facility, for the tests and the fuzzers
// (header-only; not part of the product). A default FakeSystem is an empty
// machine: no registry keys, no drives, no processes, every command missing,
// no interfaces; each test fills in what it needs and reads back what the
// code under test did (opened keys and their masks, written values, ended
// processes, commands run).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/system_facilities.hpp"

namespace pelmo::test {

// ------------------------------------------------------------------ registry

struct FakeDword {
  std::uint32_t v;
  bool operator==(const FakeDword&) const = default;
};
struct FakeQword {
  std::uint64_t v;
  bool operator==(const FakeQword&) const = default;
};
using FakeRegValue = std::variant<FakeDword, FakeQword, std::string>;

class FakeRegistry final : public platform::Registry {
 public:
  struct Key {
    std::map<std::string, FakeRegValue> values;
    std::optional<std::string> open_error;   // Open fails with this text
    std::optional<std::string> read_error;   // every read fails with this text
    std::optional<std::string> write_error;  // every write fails with this text
  };
  struct OpenCall {
    platform::RegRoot root;
    std::string path;
    std::uint32_t access;
  };

  std::map<std::pair<platform::RegRoot, std::string>, Key> keys;
  std::vector<OpenCall> opens;
  int open_keys = 0;  // keys opened and not yet closed

  Key& At(platform::RegRoot root, const std::string& path) { return keys[{root, path}]; }

  Result<std::unique_ptr<platform::RegistryKey>> Open(platform::RegRoot root, const std::string& path,
                                                      std::uint32_t access) override {
    opens.push_back({root, path, access});
    auto it = keys.find({root, path});
    if (it == keys.end()) return Error{"The system cannot find the file specified."};
    if (it->second.open_error) return Error{*it->second.open_error};
    return std::unique_ptr<platform::RegistryKey>(std::make_unique<OpenKey>(*this, it->second));
  }

 private:
  class OpenKey final : public platform::RegistryKey {
   public:
    OpenKey(FakeRegistry& reg, Key& key) : reg_(reg), key_(key) { ++reg_.open_keys; }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() override { --reg_.open_keys; }

    Result<std::optional<std::uint64_t>> ReadInteger(const std::string& name) override {
      if (key_.read_error) return Error{*key_.read_error};
      auto it = key_.values.find(name);
      if (it == key_.values.end()) return std::optional<std::uint64_t>{};
      if (const auto* d = std::get_if<FakeDword>(&it->second)) return std::optional<std::uint64_t>{d->v};
      if (const auto* q = std::get_if<FakeQword>(&it->second)) return std::optional<std::uint64_t>{q->v};
      return Error{"unexpected key value type"};
    }
    Result<std::string> ReadText(const std::string& name) override {
      if (key_.read_error) return Error{*key_.read_error};
      auto it = key_.values.find(name);
      if (it == key_.values.end()) return Error{"The system cannot find the file specified."};
      if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
      return Error{"unexpected key value type"};
    }
    Status WriteDword(const std::string& name, std::uint32_t value) override {
      if (key_.write_error) return Error{*key_.write_error};
      key_.values[name] = FakeDword{value};
      return Ok{};
    }

   private:
    FakeRegistry& reg_;
    Key& key_;
  };
};

// -------------------------------------------------------------------- drives

class FakeDrives final : public platform::Drives {
 public:
  // The buffer GetLogicalDriveStringsW would fill; nullopt: the call fails.
  std::optional<std::string> roots = std::string(1, '\0');
  std::map<std::string, platform::DiskSpace> space;  // absent path: the query fails
  std::vector<std::string> queried;

  // Sets the listing from letters, e.g. "ACD" gives "A:\ C:\ D:\" with zeros.
  void SetLetters(const std::string& letters) {
    std::string r;
    for (char c : letters) {
      r += c;
      r += ":\\";
      r += '\0';
    }
    r += '\0';
    roots = r;
  }

  Result<std::string> LogicalDriveStrings() override {
    if (!roots) return Error{"The parameter is incorrect."};
    return *roots;
  }
  Result<platform::DiskSpace> FreeSpace(const std::string& path) override {
    queried.push_back(path);
    auto it = space.find(path);
    if (it == space.end()) return Error{"The device is not ready."};
    return it->second;
  }
};

// ----------------------------------------------------------------- processes

class FakeProcesses final : public platform::Processes {
 public:
  std::map<std::int32_t, std::string> names;  // running processes
  std::set<std::int32_t> listed_but_gone;     // listed, then gone before the name lookup
  // The name the listing gives an id whose process has ended since and whose
  // id now belongs to the process in `names` (or to none).
  std::map<std::int32_t, std::string> listed_as;
  std::set<std::int32_t> open_fails;
  std::set<std::int32_t> terminate_fails;
  std::optional<std::string> list_error;
  std::int32_t own_id = 4242;
  std::vector<std::int32_t> list_order;  // the order ListIds reports; empty: map order reversed
  std::vector<std::int32_t> opened;
  std::vector<std::int32_t> ended;
  int open_handles = 0;

  Result<std::vector<std::int32_t>> ListIds() override {
    if (list_error) return Error{*list_error};
    if (!list_order.empty()) return list_order;
    std::vector<std::int32_t> ids;
    for (auto it = names.rbegin(); it != names.rend(); ++it) ids.push_back(it->first);
    for (auto id : listed_but_gone) ids.push_back(id);
    for (const auto& [id, name] : listed_as) {
      if (names.count(id) == 0) ids.push_back(id);
    }
    return ids;
  }
  Result<std::string> Name(std::int32_t pid) override {
    if (auto was = listed_as.find(pid); was != listed_as.end()) return was->second;
    auto it = names.find(pid);
    if (it == names.end() || listed_but_gone.count(pid) != 0) return Error{"process not found"};
    return it->second;
  }
  Result<std::unique_ptr<platform::ProcessHandle>> Open(std::int32_t pid) override {
    opened.push_back(pid);
    if (open_fails.count(pid) != 0 || names.count(pid) == 0) return Error{"Access is denied."};
    return std::unique_ptr<platform::ProcessHandle>(std::make_unique<Handle>(*this, pid));
  }
  std::int32_t OwnId() override { return own_id; }

 private:
  class Handle final : public platform::ProcessHandle {
   public:
    Handle(FakeProcesses& p, std::int32_t pid) : p_(p), pid_(pid) { ++p_.open_handles; }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() override { --p_.open_handles; }
    Result<std::string> Name() override {
      auto it = p_.names.find(pid_);
      if (it == p_.names.end()) return Error{"The process has ended."};
      return it->second;
    }
    Status Terminate() override {
      if (p_.terminate_fails.count(pid_) != 0) return Error{"Access is denied."};
      p_.ended.push_back(pid_);
      p_.names.erase(pid_);
      return Ok{};
    }

   private:
    FakeProcesses& p_;
    std::int32_t pid_;
  };
};

// ------------------------------------------------------------------ commands

class FakeCommands final : public platform::CommandRunner {
 public:
  struct Reply {
    // A constructor rather than an aggregate: GCC 12 at -O3 sees the strings
    // of aggregate test tables built from brace lists as maybe uninitialized.
    Reply(std::string out = {}, int exit = 0, bool start = true)
        : output(std::move(out)), exit_status(exit), starts(start) {}
    std::string output;
    int exit_status = 0;  // non-zero: "exit status N"
    bool starts = true;   // false: the program cannot be started
  };
  struct Call {
    std::string program;
    std::vector<std::string> args;
  };
  std::map<std::string, Reply> replies;  // by program name; absent: cannot be started
  std::vector<Call> calls;

  Result<std::string> Run(const std::string& program, const std::vector<std::string>& args) override {
    calls.push_back({program, args});
    auto it = replies.find(program);
    if (it == replies.end() || !it->second.starts) {
      return Error{"exec: \"" + program + "\": executable file not found in %PATH%"};
    }
    if (it->second.exit_status != 0) return Error{"exit status " + std::to_string(it->second.exit_status)};
    return it->second.output;
  }
};

// ---------------------------------------------------------------------- host

class FakeHost final : public platform::HostInfo {
 public:
  Result<platform::MemoryStatus> memory = Error{"memory status not available"};
  Result<std::string> edition = Error{"edition not available"};
  Result<std::string> host_name = Error{"host name not available"};
  int processors = 1;
  Result<std::vector<platform::NetInterface>> interfaces = std::vector<platform::NetInterface>{};
  std::optional<std::string> dotnet_folder;
  Result<std::string> firmware_uuid = Error{"firmware table not available"};
  std::string os_name = "windows";
  std::string arch_name = "amd64";

  Result<platform::MemoryStatus> Memory() override { return memory; }
  Result<std::string> EditionName() override { return edition; }
  Result<std::string> HostName() override { return host_name; }
  int ProcessorCount() override { return processors; }
  Result<std::vector<platform::NetInterface>> Interfaces() override { return interfaces; }
  std::optional<std::string> DotNetFrameworkFolder() override { return dotnet_folder; }
  Result<std::string> FirmwareUuid() override { return firmware_uuid; }
  std::string OsName() override { return os_name; }
  std::string ArchName() override { return arch_name; }
};

// ----------------------------------------------------------- the aggregate

// Every facility faked; the members are public so tests set them up and read
// them back directly.
struct FakeSystem final : platform::SystemFacilities {
  FakeRegistry reg;
  FakeDrives disk;
  FakeProcesses proc;
  FakeCommands cmd;
  FakeHost hostinfo;

  platform::Registry& registry() override { return reg; }
  platform::Drives& drives() override { return disk; }
  platform::Processes& processes() override { return proc; }
  platform::CommandRunner& commands() override { return cmd; }
  platform::HostInfo& host() override { return hostinfo; }
};

}  // namespace pelmo::test
