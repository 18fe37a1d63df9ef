#include "net/url_parts.hpp"

#include <cstdlib>

#include <curl/curl.h>
#include <fmt/format.h>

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
  const std::string written = part(CURLUPART_PORT, 0);
  out.written_port = written.empty() ? 0 : std::atoi(written.c_str());
  // An IPv6 literal comes with its brackets; the resolver wants it bare.
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  return out;
}

std::string HostPort(const std::string& host, int port) {
  return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port)
                                             : fmt::format("{}:{}", host, port);
}

std::string ProxyHostPort(const std::string& proxy_url) {
  const auto parts = ParseUrl(proxy_url, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  if (!parts || parts->host.empty()) return "(unreadable proxy address)";
  const int port = parts->written_port != 0 ? parts->written_port : parts->scheme == "https" ? 443 : 1080;
  return HostPort(parts->host, port);
}

}  // namespace pelmo::net
