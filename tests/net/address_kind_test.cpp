// Address classes, from the texts the adapters, the resolver and the hosts
// file give.
#include "net/address_kind.hpp"

#include <gtest/gtest.h>

namespace pelmo::net {
namespace {

TEST(AddressKind, ClassifiesTheRangesTheDiagnosisTellsApart) {
  const struct {
    // An IPv4 address inside ::ffff: takes the class of its IPv4 part, and a zone such as %eth0
    // does not change the class.
    const char* text;
    AddressKind kind;
  } cases[] = {
      {"0.0.0.0", AddressKind::Unspecified},
      {"::", AddressKind::Unspecified},
      {"127.0.0.1", AddressKind::Loopback},
      {"127.255.0.9", AddressKind::Loopback},
      {"::1", AddressKind::Loopback},
      {"169.254.3.4", AddressKind::LinkLocal},
      {"169.253.3.4", AddressKind::Other},
      {"fe80::1", AddressKind::LinkLocal},
      {"fe80::1%eth0", AddressKind::LinkLocal},
      {"febf::1", AddressKind::LinkLocal},
      {"fec0::1", AddressKind::Other},
      {"10.0.0.1", AddressKind::Private},
      {"172.16.0.1", AddressKind::Private},
      {"172.31.255.255", AddressKind::Private},
      {"172.32.0.1", AddressKind::Other},
      {"192.168.1.1", AddressKind::Private},
      {"192.169.1.1", AddressKind::Other},
      {"fd12:3456::1", AddressKind::Private},
      {"fc00::1", AddressKind::Private},
      {"::ffff:127.0.0.1", AddressKind::Loopback},
      {"::ffff:10.1.1.1", AddressKind::Private},
      {"::ffff:198.51.100.1", AddressKind::Other},
      {"198.51.100.7", AddressKind::Other},
      {"2001:db8:0:0:1:0:0:1", AddressKind::Other},
      {"2001:DB8::A", AddressKind::Other},
      {"", AddressKind::Invalid},
      {"256.1.1.1", AddressKind::Invalid},
      {"1.2.3", AddressKind::Invalid},
      {"1.2.3.4.5", AddressKind::Invalid},
      {"localhost", AddressKind::Invalid},
      {"1::2::3", AddressKind::Invalid},
      {"1:2:3:4:5:6:7", AddressKind::Invalid},
      {"1:2:3:4:5:6:7:8:9", AddressKind::Invalid},
      {"12345::1", AddressKind::Invalid},
      {"fe80:", AddressKind::Invalid},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(ClassifyAddress(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace pelmo::net
