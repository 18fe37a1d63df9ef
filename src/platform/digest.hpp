// The MD5 digest (RFC 1321) of the backend signature, from the system's own
// crypto library: OpenSSL's libcrypto on POSIX, CNG (bcrypt) on Windows.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pelmo::platform {

using Md5Digest = std::array<unsigned char, 16>;

// nullopt only when the crypto library itself cannot be used.
std::optional<Md5Digest> Md5(std::string_view bytes);

}  // namespace pelmo::platform
