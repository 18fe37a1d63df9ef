// The lab's throwaway certificate authority and server certificate, made at
// every start and written into the state folder.
#pragma once

#include <string>

#include "backend.hpp"

namespace pelmo::lab {

// Writes <dir>/ca.pem (the CA certificate, for SSL_CERT_FILE),
// <dir>/server.pem and <dir>/server.key (for 127.0.0.1, ::1 and localhost,
// or for the DNS name `server_name` alone when that is not empty: a
// certificate for another name).
// When `crl_url` is not empty the server certificate names it as its CRL
// distribution point (a client that checks revocation then asks there).
// Returns false, with a reason in `why`, when something fails.
bool MakeTlsIdentity(const std::string& dir, TlsIdentity& out, std::string& why,
                     const std::string& crl_url = "", const std::string& server_name = "");

}  // namespace pelmo::lab
