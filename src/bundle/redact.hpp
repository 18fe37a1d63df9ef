// Redaction of a support bundle's entries: one table of what is secret and
// one function that every writer of an entry runs its text through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pelmo::bundle {

// What stands in a secret's place.
inline constexpr std::string_view kMask = "***";

// The secret values of this process: the signing key, the login account and
// password, the login token, the mail password. Empty values are ignored.
struct SecretValues {
  std::vector<std::string> values;
};

// Hides, wherever they occur in `text`:
//  - each secret value, also in the forms it takes in a form body or a JSON
//    text (query-escaped, JSON-escaped);
//  - the credentials of a URL (scheme://user:password@host), which become
//    scheme://***@host;
//  - the value of an Authorization, Proxy-Authorization, Cookie or
//    Set-Cookie header, in header form ("Cookie: a=b") and in JSON or YAML
//    form ("Cookie":"a=b");
//  - the value of a YAML key named "password" (to the end of its line, or
//    the whole block of a "|" or ">" value), whatever its blanks or quotes.
// Nothing else is touched: host names, addresses and statuses stay. Fails
// closed: an error when a secret value can still be found afterwards, so the
// caller leaves the entry out.
Result<std::string> Redact(std::string_view text, const SecretValues& secrets);

}  // namespace pelmo::bundle
