// URL query and header-name helpers of the GET probe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/any_value.hpp"

namespace pelmo::net {

// Query values by key, keys in ascending byte order, values in the order
// they were added.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// Form encoding of one key or value: letters, digits and "-_.~" stay, a
// space becomes "+", every other byte "%XX".
std::string QueryEscape(const std::string& text);

// Adds the pairs of a raw query ("a=1&b=x+y") to `out`. A pair that cannot
// be decoded is left out; a key without "=" gets an empty value.
void ParseQueryInto(const std::string& raw, QueryValues& out);

// "k=v&k=v" with keys in ascending byte order; empty for no values.
std::string EncodeQuery(const QueryValues& values);

// `url` with its query replaced by the old one plus `par`, encoded again.
// An empty result leaves the URL without "?". The fragment is kept.
std::string ReencodeQuery(const std::string& url, const AnyMap& par);

// The canonical form of a header name: each dash-separated word capitalised
// ("user-agent" -> "User-Agent"). A name with a byte that cannot appear in a
// header name is returned unchanged.
std::string CanonicalHeaderKey(const std::string& key);

// True when `name` is a non-empty HTTP token (a valid header name).
bool ValidHeaderName(const std::string& name);

}  // namespace pelmo::net
