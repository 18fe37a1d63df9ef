#include "net/address_kind.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelmo::net {
namespace {

using V4 = std::array<std::uint8_t, 4>;
using V6 = std::array<std::uint8_t, 16>;

std::optional<V4> ParseV4(const std::string& text) {
  V4 out{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
    }
    if (at == start || value > 255) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups of up to four hex digits separated by ':', one "::" at most, an
// IPv4 tail in place of the last two groups.
std::optional<V6> ParseV6(std::string text) {
  if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
  if (text.empty()) return std::nullopt;
  std::vector<std::uint16_t> head, tail;
  bool gap = false;
  std::size_t at = 0;
  if (text.compare(0, 2, "::") == 0) {
    gap = true;
    at = 2;
  }
  while (at < text.size()) {
    std::vector<std::uint16_t>& groups = gap ? tail : head;
    const std::size_t end = text.find(':', at);
    const std::string group = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (group.find('.') != std::string::npos) {
      if (end != std::string::npos) return std::nullopt;
      const auto v4 = ParseV4(group);
      if (!v4) return std::nullopt;
      groups.push_back(static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
      groups.push_back(static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
      at = text.size();
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : group) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (end == std::string::npos) {
      at = text.size();
    } else if (text.compare(end, 2, "::") == 0) {
      if (gap) return std::nullopt;
      gap = true;
      at = end + 2;
    } else {
      at = end + 1;
      if (at == text.size()) return std::nullopt;  // a trailing single ':'
    }
  }
  const std::size_t count = head.size() + tail.size();
  if (gap ? count > 7 : count != 8) return std::nullopt;
  V6 out{};
  std::size_t i = 0;
  for (const auto g : head) {
    out[i++] = static_cast<std::uint8_t>(g >> 8);
    out[i++] = static_cast<std::uint8_t>(g & 0xff);
  }
  i = 16 - 2 * tail.size();
  for (const auto g : tail) {
    out[i++] = static_cast<std::uint8_t>(g >> 8);
    out[i++] = static_cast<std::uint8_t>(g & 0xff);
  }
  return out;
}

AddressKind KindOf(const V4& a) {
  if (a[0] == 0) return AddressKind::Unspecified;
  if (a[0] == 127) return AddressKind::Loopback;
  if (a[0] == 169 && a[1] == 254) return AddressKind::LinkLocal;
  if (a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168))
    return AddressKind::Private;
  return AddressKind::Other;
}

AddressKind KindOf(const V6& a) {
  bool zero_head = true;
  for (std::size_t i = 0; i < 10; ++i) zero_head = zero_head && a[i] == 0;
  if (zero_head && a[10] == 0xff && a[11] == 0xff) return KindOf(V4{a[12], a[13], a[14], a[15]});
  bool all_zero = zero_head;
  for (std::size_t i = 10; i < 15; ++i) all_zero = all_zero && a[i] == 0;
  if (all_zero && a[15] == 0) return AddressKind::Unspecified;
  if (all_zero && a[15] == 1) return AddressKind::Loopback;
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return AddressKind::LinkLocal;
  if ((a[0] & 0xfe) == 0xfc) return AddressKind::Private;
  return AddressKind::Other;
}

}  // namespace

AddressKind ClassifyAddress(const std::string& text) {
  if (const auto v4 = ParseV4(text)) return KindOf(*v4);
  if (const auto v6 = ParseV6(text)) return KindOf(*v6);
  return AddressKind::Invalid;
}

bool IsAddressLiteral(const std::string& text) { return ClassifyAddress(text) != AddressKind::Invalid; }

}  // namespace pelmo::net
