// The system snapshot of the automatic check.
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "app/checks/disk_info.hpp"
#include "app/checks/system_snapshot.hpp"
#include "app/core/user_home.hpp"
#include "log/logger.hpp"
#include "platform/system_facilities.hpp"

namespace pelmo::app {

std::string GetPcName(const Services& env) {
  auto name = env.os->host().HostName();
  return name ? name.value() : std::string();
}

std::string FormatMac(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ':';
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

std::string ChooseMac(const std::vector<platform::NetInterface>& interfaces) {
  static constexpr std::array<std::string_view, 3> kWanted = {"以太网", "本地连接", "WLAN"};
  for (const auto& iface : interfaces) {
    for (auto wanted : kWanted) {
      // The first interface with a wanted name decides, address or not.
      if (iface.name == wanted) return FormatMac(iface.hardware);
    }
  }
  return {};
}

std::string GetLocalMac(const Services& env) {
  auto interfaces = env.os->host().Interfaces();
  if (!interfaces) {
    log::StdOut(fmt::format("Poor soul, here is what you got: {}\n", interfaces.error().text));
    return {};
  }
  return ChooseMac(interfaces.value());
}

std::string SliceUuidOutput(const std::string& output) {
  if (output.size() <= 50) return output;
  std::string piece = output.substr(42, output.size() - 8 - 42);
  std::erase(piece, '\n');
  return piece;
}

std::string GetProductUUID(const Services& env) {
  auto out = env.os->commands().Run("wmic", {"csproduct", "get", "uuid"});
  if (out) return SliceUuidOutput(out.value());
  log::StdOut(out.error().text);
  // Newer Windows installs come without wmic: the same UUID straight from
  // the firmware table.
  auto firmware = env.os->host().FirmwareUuid();
  return firmware ? firmware.value() : std::string();
}

Snapshot SystemInfo(const Services& env) {
  platform::HostInfo& host = env.os->host();
  Snapshot s;
  s["os"] = host.OsName();
  s["GOARCH"] = host.ArchName();
  s["ComputerName"] = GetPcName(env);
  s["CpuNum"] = static_cast<std::int64_t>(host.ProcessorCount());
  auto edition = host.EditionName();
  s["Platform"] = edition ? edition.value() : std::string();
  // When the memory status cannot be read the numbers are 0 and the load is
  // an empty text, so the keys and their types stay the same.
  auto mem = host.Memory();
  const platform::MemoryStatus m = mem ? mem.value() : platform::MemoryStatus{};
  s["Mempry"] = m.total;
  s["available"] = m.available;
  s["used"] = m.total - m.available;
  s["free"] = m.available;
  s["usedPercent"] = mem ? fmt::format("{}%", m.load) : std::string();
  std::vector<diskusage> disks = GetDiskInfo(*env.os);
  s["disk"] = disks.empty() ? std::optional<std::vector<diskusage>>() : std::optional(std::move(disks));
  s["currentUser"] = GetUserHome();
  s["macAddress"] = GetLocalMac(env);
  s["productUUID"] = GetProductUUID(env);
  s["buffers"] = m.buffers;
  s["shared"] = m.shared;
  s["cached"] = m.cached;
  return s;
}

}  // namespace pelmo::app
