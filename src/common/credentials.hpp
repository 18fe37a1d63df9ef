// The one sanitiser of credentials for every text that leaves a request:
// libcurl's and the system's error texts, proxy values and URLs pass it
// before they reach a label, the record, a log line, a trace or a bundle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmo {

// What stands in the place of removed credentials.
inline constexpr std::string_view kCredentialsMask = "***";

// `text` with the userinfo of every URL or authority in it replaced by
// "***", in each form it takes:
//  - scheme://user:password@host, the scheme separator also JSON-escaped
//    (":\/\/") or percent-encoded once or twice, in either case;
//  - user:password@host without a scheme, as one word;
//  - "@" also as %40 or %2540.
// The userinfo runs to the last "@" before the host. A URL in quotes (as
// libcurl quotes one it cannot parse) runs to the closing quote, blanks
// included; an unquoted one may hold a blank in its password. Linear in the
// length of `text`; everything else is copied as it is.
std::string WithoutCredentials(std::string_view text);

// A proxy value (with or without scheme, "user:password@host:port") without
// its userinfo: all before the last "@" of the authority goes, blanks and
// all. Used for the values of proxy settings and variables, which are one
// authority each.
std::string ProxyWithoutCredentials(std::string_view value);

// The credentials a proxy value carries, as secret values: the user and
// the password as written and percent-decoded, and "user:password" decoded
// (what a Basic header encodes). Empty when the value carries none.
std::vector<std::string> ProxyCredentials(std::string_view value);

// The proxy credentials of the process's proxy variables (http_proxy,
// HTTPS_PROXY, all_proxy and the rest), as ProxyCredentials gives them.
std::vector<std::string> EnvironmentProxyCredentials();

// WithoutCredentials, after each of `values` (known credentials, such as a
// route's proxy password) is replaced by "***" wherever it stands.
std::string WithoutCredentials(std::string_view text, const std::vector<std::string>& values);

}  // namespace pelmo
