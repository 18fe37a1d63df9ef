/*
 * Makes two P-256 keys, a self-signed CA certificate and a server certificate signed by that CA,
 * and writes them as PEM files. MakeTlsIdentity works in a fixed order, names, extensions,
 * signatures, files, because a signature covers everything set before it. The first step that
 * fails puts its reason in `why` and ends the run. Keys, certificates and open files sit in
 * unique_ptrs, so the early returns release them. The CA's key stays in memory and is not written
 * to the folder.
 */
#include "tls_identity.hpp"

#include <cstdio>
#include <memory>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "lab_clock.hpp"

namespace pelmo::lab {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using File = std::unique_ptr<FILE, FileClose>;

// The context lets values such as "hash" and "keyid:always" be worked out from `cert` and
// `issuer`, so the subject's key and the issuer's own key identifier must be set before the call.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // The certificate stores a copy, so `ext` is freed below whether or not adding it worked; -1
  // appends it at the end.
  const int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return ok == 1;
}

// Leaves the issuer name, the extensions and the signature to the caller; null when allocation
// fails.
Cert NewCert(const char* common_name, long serial, EVP_PKEY* key) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero: 2 means X.509 v3, the version that carries extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Dated by the servers' clock (moved by --clock-shift).
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), ClockShift() - 3600);
  // The sum is 30 days, 2592000 seconds; with a shift of -2592000 the certificate ends at the real
  // present.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), ClockShift() + 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("pelmo-lab"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  return cert;
}

// Wine's certificate chain check reads an ECDSA signature as r and s laid
// end to end without padding them to the curve's size, so a signature whose
// r or s happens to start with a zero byte (about one in 128) fails there as
// "signature not valid", while Windows itself accepts it. Each signature gets
// a fresh nonce, so signing again until both are full length keeps the lab's
// certificates readable by every client.
bool SignFullLength(X509* cert, EVP_PKEY* key) {
  constexpr int kP256Bytes = 32;
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (X509_sign(cert, key, EVP_sha256()) == 0) return false;
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    const unsigned char* der = ASN1_STRING_get0_data(signature);
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature));
    if (parsed == nullptr) return false;
    // BN_num_bytes leaves out leading zero bytes, so an r that starts with one zero byte counts
    // 31, not 32, and the loop signs again.
    const bool full = BN_num_bytes(ECDSA_SIG_get0_r(parsed)) == kP256Bytes &&
                      BN_num_bytes(ECDSA_SIG_get0_s(parsed)) == kP256Bytes;
    ECDSA_SIG_free(parsed);
    if (full) return true;
  }
  return false;
}

bool WriteCert(const std::string& path, X509* cert) {
  File f(std::fopen(path.c_str(), "wb"));
  return f && PEM_write_X509(f.get(), cert) == 1;
}

}  // namespace

bool MakeTlsIdentity(const std::string& dir, TlsIdentity& out, std::string& why, const std::string& crl_url,
                     const std::string& server_name) {
  Pkey ca_key(EVP_EC_gen("P-256"));
  Pkey server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) {
    why = "key generation failed";
    return false;
  }
  Cert ca = NewCert("pelmo-lab throwaway CA", 1, ca_key.get());
  Cert server = NewCert(server_name.empty() ? "localhost" : server_name.c_str(), 2, server_key.get());
  const std::string alt_names =
      server_name.empty() ? "IP:127.0.0.1,IP:::1,DNS:localhost" : "DNS:" + server_name;
  if (!ca || !server) {
    why = "certificate allocation failed";
    return false;
  }
  // Both issuer names are the CA's subject; on the CA itself that makes the certificate
  // self-issued.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  // The order matters: the CA's subject key identifier must exist before the server's authority
  // key identifier, which copies it.
  const bool ext_ok = AddExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
                      AddExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
                      AddExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
                      AddExt(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
                      AddExt(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") &&
                      AddExt(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
                      AddExt(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
                      AddExt(server.get(), ca.get(), NID_subject_alt_name, alt_names.c_str()) &&
                      (crl_url.empty() || AddExt(server.get(), ca.get(), NID_crl_distribution_points,
                                                 ("URI:" + crl_url).c_str()));
  if (!ext_ok) {
    why = "certificate extensions failed";
    return false;
  }
  // Both are signed with the CA's key, and nothing in either certificate may change after this.
  if (!SignFullLength(ca.get(), ca_key.get()) || !SignFullLength(server.get(), ca_key.get())) {
    why = "signing failed";
    return false;
  }
  // The paths are filled in before the files are written, so `out` is usable only when the
  // function returns true.
  out.cert_file = dir + "/server.pem";
  out.key_file = dir + "/server.key";
  if (!WriteCert(dir + "/ca.pem", ca.get()) || !WriteCert(out.cert_file, server.get())) {
    why = "cannot write the certificates into " + dir;
    return false;
  }
  // No cipher or passphrase is given, so the key is stored unencrypted and a server can load it
  // without a prompt.
  File key(std::fopen(out.key_file.c_str(), "wb"));
  if (!key || PEM_write_PrivateKey(key.get(), server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    why = "cannot write the server key into " + dir;
    return false;
  }
  return true;
}

}  // namespace pelmo::lab
