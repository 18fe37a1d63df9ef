// The system UUID of an SMBIOS table, as the firmware hands it to Windows
// (GetSystemFirmwareTable with the 'RSMB' provider).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::platform {

// `raw` is the provider's whole answer: an 8-byte header (calling method,
// major and minor version, DMI revision, table length as 4 bytes little
// endian) followed by the structure table. Returns the UUID of the first
// system-information structure (type 1) as wmic prints it: upper-case hex in
// 8-4-4-4-12 groups, the first three groups byte-swapped (they are stored
// little endian, as SMBIOS 2.6 and later say and as Windows reads every
// version). nullopt when the table has no type-1 structure long enough to
// hold one, or its UUID is all zeros or all ones ("not set" / "not present").
std::optional<std::string> SmbiosSystemUuid(const std::vector<std::uint8_t>& raw);

}  // namespace pelmo::platform
