// The machine snapshot stored under "system" by the automatic check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/check_record.hpp"
#include "app/core/services.hpp"

namespace pelmo::platform {
struct NetInterface;
}

namespace pelmo::app {

// A new snapshot map on each call: host name, processor count, edition,
// memory, drives, user folder, MAC address and hardware UUID. Never fails:
// a source that cannot be read leaves its fallback value.
Snapshot SystemInfo(const Services& env);

// The machine's physical DNS host name; empty when it cannot be read.
std::string GetPcName(const Services& env);

// The hardware address of the first interface named "以太网", "本地连接" or
// "WLAN"; empty when none, or when that interface has no address. A failed
// listing writes one line to standard output.
std::string GetLocalMac(const Services& env);
// The choice rule alone, on a given interface list.
std::string ChooseMac(const std::vector<platform::NetInterface>& interfaces);
// Bytes as two lower-case hex digits each, joined by ":".
std::string FormatMac(const std::vector<std::uint8_t>& bytes);

// The product UUID from "wmic csproduct get uuid": when the command ends
// with status 0, the slice of its output, whatever it holds. When it cannot
// be started or fails (its error text is then written to standard output,
// no line break), the system UUID of the firmware's SMBIOS table (as wmic
// would print it), for systems that come without wmic; empty when that
// gives none either.
std::string GetProductUUID(const Services& env);
// The slice of the command's output that holds the UUID.
std::string SliceUuidOutput(const std::string& output);

}  // namespace pelmo::app
