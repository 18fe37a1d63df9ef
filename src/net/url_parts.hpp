// A URL's parts as libcurl reads them.
#pragma once

#include <optional>
#include <string>

namespace pelmo::net {

struct UrlParts {
  std::string scheme;  // as written, or as guessed under CURLU_GUESS_SCHEME
  std::string host;    // an IPv6 literal without its brackets
  int port = 0;        // the URL's port, else the scheme's default; 0 when neither
};

// `url` read by libcurl with the CURLU_* `flags` of curl_url_set; nullopt
// when libcurl cannot read it. A part libcurl does not give stays empty.
std::optional<UrlParts> ParseUrl(const std::string& url, unsigned flags);

}  // namespace pelmo::net
