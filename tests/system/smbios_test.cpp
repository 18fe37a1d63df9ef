// The system UUID read from a raw SMBIOS table.
#include "platform/smbios.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmo::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The provider's 8-byte header for `table`, SMBIOS version 2.`minor`.
Bytes Raw(const Bytes& table, std::uint8_t minor = 8, std::size_t declared = static_cast<std::size_t>(-1)) {
  // The all-ones default means "not given", so the header states the table's real size. A case
  // passes its own value to make header and data disagree, such as 4000 for a 33-byte table.
  const std::size_t length = declared == static_cast<std::size_t>(-1) ? table.size() : declared;
  // The length is little-endian and only its two low bytes are filled, so a table must stay below
  // 64 KiB: 4000 is stored as a0 0f.
  const Bytes header = {
      0, 2, minor, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0};
  Bytes raw(header.size() + table.size());
  // The inner copy returns the position after the header, which puts the table at offset 8.
  std::copy(table.begin(), table.end(), std::copy(header.begin(), header.end(), raw.begin()));
  return raw;
}

// As stored in the table: the first three fields are little-endian, so 3d 12 19 c7 reads as
// C719123D, while the last eight bytes read in order.
const Bytes kUuid = {0x3d, 0x12, 0x19, 0xc7, 0xc4, 0xc5, 0x40, 0x4a,
                     0xaa, 0x1f, 0x6d, 0x2a, 0x48, 0xad, 0xfd, 0xa4};

// A type-1 structure of `length` bytes holding `uuid`, with one string.
Bytes System(const Bytes& uuid, std::uint8_t length = 0x1b) {
  // Header and UUID, cut or padded to `length`, then the string "Wine" and
  // the structure's two closing zeros.
  const Bytes header = {1, length, 0x01, 0x00, 1, 0, 0, 0};
  const std::string text = "Wine";
  // 8 + 16 = 24 bytes with a full UUID; the default length 0x1b (27) leaves three zeros of
  // padding, and 0x08 cuts the UUID off entirely.
  Bytes formatted(header.size() + uuid.size());
  std::copy(uuid.begin(), uuid.end(), std::copy(header.begin(), header.end(), formatted.begin()));
  // Zero-filled, so the padding and the two closing zeros need no writes of their own.
  Bytes s(std::size_t{length} + text.size() + 2, 0);
  std::copy_n(formatted.begin(), std::min(formatted.size(), std::size_t{length}), s.begin());
  std::copy(text.begin(), text.end(), s.begin() + length);
  return s;
}

// A BIOS structure (type 0) with two strings, and one without any.
const Bytes kBios = {0, 0x18, 0x00, 0x00, 1, 2, 0, 0,   0,   0,   0, 0,   0,   0,   0, 0, 0,
                     0, 0,    0,    0,    0, 0, 0, 'V', 'e', 'n', 0, '1', '.', '0', 0, 0};
// Five formatted bytes, then two zeros: the closing pair is there even without strings, and a walk
// has to step over both to reach the next structure.
const Bytes kNoStrings = {4, 0x05, 0x04, 0x00, 0, 0, 0};
const Bytes kEnd = {127, 4, 0xff, 0xfe, 0, 0};

// The order of the parts is the order in the table, which the case with the end marker before type
// 1 depends on.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SmbiosUuid, Tables) {
  const std::string expected = "C719123D-C5C4-4A40-AA1F-6D2A48ADFDA4";
  struct Case {
    const char* name;
    Bytes raw;
    std::optional<std::string> uuid;
  };
  // The first table declares 0x7b (123) bytes but holds 56, so a length beyond the data must not
  // by itself lose a UUID that is fully there. In the "past the declared length" case the limit
  // falls two bytes into the UUID, although the data goes on.
  const std::vector<Case> cases = {
      {"the table Wine 8 gives (version 2.4)",
       {0x00, 0x02, 0x04, 0x00, 0x7b, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
        0x00, 0x00, 0x01, 0x1b, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3d, 0x12, 0x19, 0xc7, 0xc4, 0xc5,
        0x40, 0x4a, 0xaa, 0x1f, 0x6d, 0x2a, 0x48, 0xad, 0xfd, 0xa4, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03},
       expected},
      {"after structures with and without strings", Raw(Join({kBios, kNoStrings, System(kUuid), kEnd})),
       expected},
      {"version 2.6 and later: same order", Raw(Join({System(kUuid), kEnd}), 6), expected},
      {"all zeros: not set", Raw(Join({System(Bytes(16, 0x00)), kEnd})), std::nullopt},
      {"all ones: not present", Raw(Join({System(Bytes(16, 0xff)), kEnd})), std::nullopt},
      {"type 1 too short for a UUID (SMBIOS 2.0)", Raw(Join({System(kUuid, 0x08), kEnd})), std::nullopt},
      {"end of table before type 1", Raw(Join({kBios, kEnd, System(kUuid)})), std::nullopt},
      {"no type 1", Raw(Join({kBios, kEnd})), std::nullopt},
      {"type 1 past the declared length", Raw(Join({kBios, System(kUuid)}), 8, kBios.size() + 10),
       std::nullopt},
      {"declared longer than the data", Raw(Join({kBios}), 8, 4000), std::nullopt},
      {"structure length below its header", Raw(Bytes{1, 2, 0, 0, 0, 0}), std::nullopt},
      {"header only", Raw(Bytes{}), std::nullopt},
      {"nothing", Bytes{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SmbiosSystemUuid(c.raw), c.uuid);
  }
}

}  // namespace
}  // namespace pelmo::platform
