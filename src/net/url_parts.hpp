// A URL's parts as libcurl reads them.
#pragma once

#include <optional>
#include <string>

namespace pelmo::net {

struct UrlParts {
  std::string scheme;    // as written, or as guessed under CURLU_GUESS_SCHEME
  std::string host;      // an IPv6 literal without its brackets
  int port = 0;          // the URL's port, else the scheme's default; 0 when neither
  int written_port = 0;  // the URL's own port; 0 when it names none
};

// `url` read by libcurl with the CURLU_* `flags` of curl_url_set; nullopt
// when libcurl cannot read it. A part libcurl does not give stays empty.
std::optional<UrlParts> ParseUrl(const std::string& url, unsigned flags);

// "host:port", an IPv6 address in brackets.
std::string HostPort(const std::string& host, int port);

// host:port of a proxy address ("http://user:pass@host:port", "host:port"),
// with the port libcurl takes when it names none (443 for an https proxy,
// 1080 for the others); its user and password are never read into it.
std::string ProxyHostPort(const std::string& proxy_url);

}  // namespace pelmo::net
