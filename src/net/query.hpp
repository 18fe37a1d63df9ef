// URL query and header-name helpers of the GET probe and the POST transport.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/any_value.hpp"

namespace pelmo::net {

// Query values by key, keys in ascending byte order, values in the order
// they were added.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// Form encoding of one key or value: letters, digits and "-_.~" stay, a
// space becomes "+", every other byte "%XX".
std::string QueryEscape(std::string_view text);

// Adds the pairs of a raw query ("a=1&b=x+y") to `out`. A pair that cannot
// be decoded is left out; a key without "=" gets an empty value.
void ParseQueryInto(const std::string& raw, QueryValues& out);

// "k=v&k=v" with keys in ascending byte order; empty for no values.
std::string EncodeQuery(const QueryValues& values);

// `url` with its query replaced by the old one plus `par`, encoded again.
// An empty result leaves the URL without "?". The fragment is kept.
std::string ReencodeQuery(const std::string& url, const AnyMap& par);

// The canonical form of a header name: the first letter and every letter
// after "-" in upper case, all other letters in lower case ("user-agent" ->
// "User-Agent"). Other bytes stay as they are.
std::string CanonicalHeaderKey(std::string_view key);

// True when `name` is a non-empty HTTP token (a valid header name).
bool ValidHeaderName(const std::string& name);

}  // namespace pelmo::net
