#include "net/connection_probes.hpp"

#include <curl/curl.h>

#include "net/curl_handles.hpp"
#include "platform/socket_options.hpp"

namespace pelmo::net {
namespace {

struct Segment {
  int bytes = 0;
  std::string error;
};

int LimitSegment(void* user, curl_socket_t socket, curlsocktype purpose) {
  auto* segment = static_cast<Segment*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || segment->bytes <= 0) return CURL_SOCKOPT_OK;
  auto set = platform::LimitSegmentSize(static_cast<std::uint64_t>(socket), segment->bytes);
  if (set) return CURL_SOCKOPT_OK;
  segment->error = set.error().text;
  return CURL_SOCKOPT_ERROR;
}

// "host:port:address" for CURLOPT_RESOLVE, an IPv6 address in brackets.
std::string Pin(const std::string& host, int port, const std::string& address) {
  const bool v6 = address.find(':') != std::string::npos;
  return host + ":" + std::to_string(port) + ":" + (v6 ? "[" + address + "]" : address);
}

std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// One connect-only transfer: TCP alone for http://, TCP and TLS for https://.
CURLcode ConnectOnly(const CurlEasy& easy, const std::string& url, const std::string& pin, Segment* segment,
                     const std::string& ca_file, std::chrono::milliseconds limit) {
  CURL* h = easy.get();
  CurlSlist resolve;
  resolve.Append(pin);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  if (segment != nullptr) {
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &LimitSegment);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, segment);
  }
  return curl_easy_perform(h);
}

}  // namespace

ConnectOutcome ConnectTo(const std::string& host, int port, const std::string& address,
                         std::chrono::milliseconds limit) {
  EnsureCurlGlobal();
  ConnectOutcome out;
  const CurlEasy easy;
  if (easy.get() == nullptr) {
    out.error = "curl_easy_init failed";
    return out;
  }
  const std::string url = "http://" + UrlHost(host) + ":" + std::to_string(port) + "/";
  const CURLcode code = ConnectOnly(easy, url, Pin(host, port, address), nullptr, "", limit);
  out.ok = code == CURLE_OK;
  if (!out.ok) out.error = curl_easy_strerror(code);
  return out;
}

HandshakeOutcome Handshake(const std::string& host, int port, const std::string& address, int segment,
                           const std::string& ca_file, std::chrono::milliseconds limit) {
  EnsureCurlGlobal();
  HandshakeOutcome out;
  const CurlEasy easy;
  if (easy.get() == nullptr) {
    out.error = "curl_easy_init failed";
    return out;
  }
  Segment limit_segment{segment, {}};
  const std::string url = "https://" + UrlHost(host) + ":" + std::to_string(port) + "/";
  const CURLcode code = ConnectOnly(easy, url, Pin(host, port, address), &limit_segment, ca_file, limit);
  // libcurl does not tell whether the TCP connect was made when the
  // handshake after it timed out: a connect of its own tells.
  if (code == CURLE_OPERATION_TIMEDOUT) {
    out.connected = ConnectTo(host, port, address, limit).ok;
    out.stalled = out.connected;
  } else {
    out.connected = code != CURLE_COULDNT_CONNECT && code != CURLE_COULDNT_RESOLVE_HOST &&
                    code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR &&
                    code != CURLE_ABORTED_BY_CALLBACK && limit_segment.error.empty();
    out.passed = out.connected;
  }
  if (code != CURLE_OK) out.error = curl_easy_strerror(code);
  if (!limit_segment.error.empty()) out.error = limit_segment.error;
  return out;
}

}  // namespace pelmo::net
