#include <algorithm>
#include <memory>

#include <openssl/evp.h>

#include "platform/md5.hpp"

namespace pelmo::platform {

std::optional<Md5Digest> Md5(std::string_view bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 16) {
    return std::nullopt;
  }
  Md5Digest out{};
  std::copy(digest, digest + 16, out.begin());
  return out;
}

}  // namespace pelmo::platform
