// Digests through Windows' CNG: an algorithm provider and a hash object, each
// with its owner.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "platform/digest.hpp"

namespace pelmo::platform {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

class Algorithm {
 public:
  explicit Algorithm(LPCWSTR id) { ok_ = Succeeded(::BCryptOpenAlgorithmProvider(&h_, id, nullptr, 0)); }
  ~Algorithm() {
    if (ok_) ::BCryptCloseAlgorithmProvider(h_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] BCRYPT_ALG_HANDLE get() const { return h_; }

 private:
  BCRYPT_ALG_HANDLE h_ = nullptr;
  bool ok_ = false;
};

class Hash {
 public:
  explicit Hash(const Algorithm& alg) {
    ok_ = Succeeded(::BCryptCreateHash(alg.get(), &h_, nullptr, 0, nullptr, 0, 0));
  }
  ~Hash() {
    if (ok_) ::BCryptDestroyHash(h_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] BCRYPT_HASH_HANDLE get() const { return h_; }

 private:
  BCRYPT_HASH_HANDLE h_ = nullptr;
  bool ok_ = false;
};

template <std::size_t N>
std::optional<std::array<unsigned char, N>> Digest(LPCWSTR id, std::string_view bytes) {
  Algorithm alg(id);
  if (!alg.ok()) return std::nullopt;
  Hash hash(alg);
  if (!hash.ok()) return std::nullopt;
  // BCryptHashData takes at most ULONG bytes per call.
  constexpr std::size_t kChunk = std::numeric_limits<ULONG>::max();
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < kChunk ? bytes.size() : kChunk;
    // The input is only read; the API's parameter is not const.
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!Succeeded(::BCryptHashData(hash.get(), data, static_cast<ULONG>(n), 0))) return std::nullopt;
    bytes.remove_prefix(n);
  }
  std::array<unsigned char, N> out{};
  if (!Succeeded(::BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0)))
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<Md5Digest> Md5(std::string_view bytes) { return Digest<16>(BCRYPT_MD5_ALGORITHM, bytes); }
std::optional<Sha256Digest> Sha256(std::string_view bytes) {
  return Digest<32>(BCRYPT_SHA256_ALGORITHM, bytes);
}

}  // namespace pelmo::platform
