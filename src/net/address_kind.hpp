// What kind of address an IPv4 or IPv6 address text is: the classes the
// diagnosis tells apart (an address of no use outside the machine or the
// local link, a private range, or one the Internet routes).
#pragma once

#include <string>

namespace pelmo::net {

enum class AddressKind {
  Invalid,      // not an address text
  Unspecified,  // 0.0.0.0/8, ::
  Loopback,     // 127.0.0.0/8, ::1
  LinkLocal,    // 169.254.0.0/16, fe80::/10
  Private,      // 10/8, 172.16/12, 192.168/16, fc00::/7
  Other,        // any other address (the ones the Internet routes among them)
};

// The kind of `text`, a dotted quad or an IPv6 text (a "%zone" suffix and
// an embedded IPv4 tail are understood; an IPv4-mapped IPv6 address is
// judged by its IPv4 part).
AddressKind ClassifyAddress(const std::string& text);

// Whether `text` is an IPv4 or IPv6 address literal rather than a name.
bool IsAddressLiteral(const std::string& text);

}  // namespace pelmo::net
