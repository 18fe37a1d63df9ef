// Digest helper of the backend signature.
#pragma once

#include <string>
#include <string_view>

namespace pelmo::Encryption {

// MD5 (RFC 1321) of the bytes of `msg` as 32 lowercase hexadecimal digits.
std::string Gmd5(std::string_view msg);

}  // namespace pelmo::Encryption
