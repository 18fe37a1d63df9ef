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
// password, the login token, the mail password, the proxies' credentials.
// Empty values are ignored.
struct SecretValues {
  std::vector<std::string> values;
};

// The forms one secret value is looked for in: as it is; percent-encoded
// (a blank as "+" or "%20", hex digits upper or lower case), once and twice;
// inside a JSON string (non-ASCII escaped or not, slashes escaped or not);
// base64 (a Basic header).
std::vector<std::string> FormsOf(std::string_view value);

// Hides, wherever they occur in `text`:
//  - every form of each secret value;
//  - the userinfo of a URL or authority, in every form the credentials
//    sanitiser knows (scheme://***@host, ***@host:port);
//  - the value of a key named password, passwd, token, secret,
//    Authorization, Proxy-Authorization, Cookie or Set-Cookie: in a header
//    line ("Cookie: a=b", also "Proxy-Authorization Basic ..."), a JSON
//    member ("token":"x", also escaped inside a JSON string), a YAML key in
//    block ("password: x", a "|" or ">" block included) or flow form
//    ("{id: a, password: x}"), a form field ("password=x").
// Nothing else is touched: host names, addresses and statuses stay. Linear
// in the length of `text`. Fails closed: an error when any form of any
// secret value can still be found afterwards, so the caller leaves the
// entry out.
Result<std::string> Redact(std::string_view text, const SecretValues& secrets);

}  // namespace pelmo::bundle
