/*
 * Extracts the system UUID from a raw SMBIOS table in memory. The walk goes from structure to
 * structure until it meets type 1, whose UUID is then formatted as text. A bad length, the end
 * marker or an unset UUID ends it with nullopt.
 */
#include "platform/smbios.hpp"

#include <algorithm>
#include <array>

namespace pelmo::platform {
namespace {

constexpr std::size_t kRawHeader = 8;
constexpr std::uint8_t kSystemInformation = 1;
constexpr std::uint8_t kEndOfTable = 127;
constexpr std::size_t kUuidOffset = 8;  // inside the type-1 structure

// Bytes 00 11 22 33 44 55 66 77 at the start print as 33221100-5544-7766.
std::string FormatUuid(const std::array<std::uint8_t, 16>& b) {
  // Byte order of each printed position: the first three groups reversed.
  constexpr std::array<int, 16> order = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const std::uint8_t v = b[static_cast<std::size_t>(order[i])];
    out += kHex[v >> 4];
    out += kHex[v & 0x0f];
  }
  return out;
}

}  // namespace

std::optional<std::string> SmbiosSystemUuid(const std::vector<std::uint8_t>& raw) {
  if (raw.size() < kRawHeader) return std::nullopt;
  const std::size_t declared = static_cast<std::size_t>(raw[4]) | (static_cast<std::size_t>(raw[5]) << 8) |
                               (static_cast<std::size_t>(raw[6]) << 16) |
                               (static_cast<std::size_t>(raw[7]) << 24);
  // The declared length is capped at the bytes present, so no read passes the buffer.
  const std::size_t end = kRawHeader + std::min(declared, raw.size() - kRawHeader);
  std::size_t at = kRawHeader;
  while (at + 4 <= end) {
    const std::uint8_t type = raw[at];
    const std::size_t length = raw[at + 1];
    // A structure's own header takes 4 bytes, so a smaller length is malformed.
    if (length < 4 || at + length > end) return std::nullopt;
    if (type == kSystemInformation) {
      if (length < kUuidOffset + 16) return std::nullopt;
      std::array<std::uint8_t, 16> uuid{};
      std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(at + kUuidOffset), 16, uuid.begin());
      const bool zeros = std::all_of(uuid.begin(), uuid.end(), [](std::uint8_t v) { return v == 0x00; });
      const bool ones = std::all_of(uuid.begin(), uuid.end(), [](std::uint8_t v) { return v == 0xff; });
      if (zeros || ones) return std::nullopt;
      return FormatUuid(uuid);
    }
    if (type == kEndOfTable) return std::nullopt;
    // The formatted part, then its strings, which end with two zero bytes.
    std::size_t next = at + length;
    while (next + 1 < end && !(raw[next] == 0 && raw[next + 1] == 0)) ++next;
    // Steps over both zero bytes. A 24-byte structure at 8 without strings has them at 32 and 33,
    // so the next one starts at 34. Without a terminator, `at` passes `end` and the loop stops.
    at = next + 2;
  }
  return std::nullopt;
}

}  // namespace pelmo::platform
