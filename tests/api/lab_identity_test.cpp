// The lab's certificates must be readable by every client the tests run,
// Wine's certificate code included: its signatures carry r and s at the
// curve's full length (Wine misreads shorter ones, about one in 128).
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "support/temp_dir.hpp"
#include "tls_identity.hpp"

namespace pelmo::test {
namespace {

// Byte lengths of r and s of the certificate's ECDSA signature.
std::pair<int, int> SignatureLengths(const std::string& pem_path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pem_path.c_str(), "rb"), &std::fclose);
  if (!file) return {-1, -1};
  std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                              &X509_free);
  if (!cert) return {-1, -1};
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert.get());
  const unsigned char* der = ASN1_STRING_get0_data(signature);
  std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG*)> parsed(
      d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature)), &ECDSA_SIG_free);
  if (!parsed) return {-1, -1};
  return {BN_num_bytes(ECDSA_SIG_get0_r(parsed.get())), BN_num_bytes(ECDSA_SIG_get0_s(parsed.get()))};
}

TEST(LabIdentity, EverySignatureHasFullLengthRAndS) {
  // 300 identities are 600 signatures: without the re-signing about five
  // of them come out short.
  TempDir dir;
  for (int round = 0; round < 300; ++round) {
    lab::TlsIdentity identity;
    std::string why;
    ASSERT_TRUE(lab::MakeTlsIdentity(dir.str(), identity, why)) << why;
    for (const std::string name : {"ca.pem", "server.pem"}) {
      const auto [r, s] = SignatureLengths(dir / name);
      ASSERT_EQ(r, 32) << name << " round " << round;
      ASSERT_EQ(s, 32) << name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace pelmo::test
