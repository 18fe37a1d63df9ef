/*
 * Computes MD5 and SHA-256 with OpenSSL's EVP interface; both public functions hand their
 * algorithm and digest size to one template.
 */
#include <algorithm>
#include <memory>

#include <openssl/evp.h>

#include "platform/digest.hpp"

namespace pelmo::platform {
namespace {

template <std::size_t N>
std::optional<std::array<unsigned char, N>> Digest(const EVP_MD* md, std::string_view bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The steps run in order and the first failure ends the chain. The length check ties N to the
  // algorithm: SHA-256 yields 32 bytes, so N = 16 would give nullopt, not a shortened digest.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != N) {
    return std::nullopt;
  }
  std::array<unsigned char, N> out{};
  std::copy(digest, digest + N, out.begin());
  return out;
}

}  // namespace

std::optional<Md5Digest> Md5(std::string_view bytes) { return Digest<16>(EVP_md5(), bytes); }
std::optional<Sha256Digest> Sha256(std::string_view bytes) { return Digest<32>(EVP_sha256(), bytes); }

}  // namespace pelmo::platform
