#include "net/url_parts.hpp"

#include <cstdlib>

#include <curl/curl.h>

#include "net/curl_handles.hpp"

namespace pelmo::net {

std::optional<UrlParts> ParseUrl(const std::string& url, unsigned flags) {
  const CurlUrl parsed;
  if (parsed.get() == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK)
    return std::nullopt;
  UrlParts out;
  const auto part = [&](CURLUPart which, unsigned get_flags) -> std::string {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, get_flags) != CURLUE_OK || text == nullptr) return {};
    std::string value(text);
    curl_free(text);
    return value;
  };
  out.scheme = part(CURLUPART_SCHEME, 0);
  out.host = part(CURLUPART_HOST, 0);
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  out.port = port.empty() ? 0 : std::atoi(port.c_str());
  // An IPv6 literal comes with its brackets; the resolver wants it bare.
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  return out;
}

}  // namespace pelmo::net
