#include "Encryption/xor_enc.hpp"

#include "platform/digest.hpp"

namespace pelmo::Encryption {

std::string Gmd5(std::string_view msg) {
  const auto digest = platform::Md5(msg);
  if (!digest) return {};  // only when the crypto library itself is broken
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest->size() * 2U);
  for (unsigned char b : *digest) {
    out += kHex[b >> 4U];
    out += kHex[b & 0x0FU];
  }
  return out;
}

}  // namespace pelmo::Encryption
