// Digests from the system's own crypto library: OpenSSL's libcrypto on POSIX,
// CNG (bcrypt) on Windows. MD5 (RFC 1321) for the backend signature, SHA-256
// for the support bundle's manifest.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelmo::platform {

using Md5Digest = std::array<unsigned char, 16>;
using Sha256Digest = std::array<unsigned char, 32>;

// nullopt only when the crypto library itself cannot be used.
std::optional<Md5Digest> Md5(std::string_view bytes);
std::optional<Sha256Digest> Sha256(std::string_view bytes);

// Lowercase hex of a digest's bytes.
template <std::size_t N>
std::string HexOf(const std::array<unsigned char, N>& digest) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * N);
  for (const unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace pelmo::platform
