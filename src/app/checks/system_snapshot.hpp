// The machine snapshot stored under "system" by the automatic check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// The product UUID from "wmic csproduct get uuid". When the command fails
// (its error text is then written to standard output, no line break) or its
// output holds no UUID, the system UUID of the firmware's SMBIOS table
// (as wmic would print it); empty when neither gives one.
std::string GetProductUUID(const Services& env);
// Whether `text` holds an 8-4-4-4-12 group of hex digits.
bool ContainsUuid(std::string_view text);
// The slice of the command's output that holds the UUID.
std::string SliceUuidOutput(const std::string& output);

}  // namespace pelmo::app
