// JSON string literals as the backend reads them: "<", ">", "&", U+2028 and
// U+2029 escaped as \u003c, \u003e, \u0026, \u2028, \u2029, and every byte
// that is not valid UTF-8 written as \ufffd.
#pragma once

#include <string>
#include <string_view>

namespace pelmo {

// A JSON string literal, quotes included.
std::string JsonString(std::string_view text);

}  // namespace pelmo
