#include "net/request.hpp"

#include <fmt/format.h>

#include "common/credentials.hpp"
#include "net/body_limits.hpp"
#include "net/server_dates.hpp"
#include "net/url_parts.hpp"

namespace pelmo::net {

Request::~Request() {
  // The error buffer goes with this object; a reused handle must not keep it.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
}

Status Request::Begin(const std::string& url, const std::string& ca_file) {
  if (auto set = SetCommonOptions(easy_, url, errbuf_.data(), ca_file); !set) return set;
  url_ = url;
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  return Ok{};
}

Status Request::SetHeaders(const std::map<std::string, std::string>& values,
                           std::initializer_list<std::string_view> raw) {
  for (const auto& [name, value] : values) {
    // "Name;" is curl's way of sending a header with an empty value.
    if (!header_list_.Append(value.empty() ? name + ";" : name + ": " + value)) {
      return Error{"cannot build the header list"};
    }
  }
  for (const std::string_view line : raw) {
    if (!header_list_.Append(std::string(line))) return Error{"cannot build the header list"};
  }
  // libcurl keeps this pointer and does not copy the list, so header_list_ has to outlast the
  // transfer.
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_.get());
  return Ok{};
}

Status Request::SetRoute(const Route& route, bool https) {
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(route.TimeToOut.count()));
  proxy_secrets_ = route.IsProxy ? ProxyCredentials(route.ProxyUrl) : std::vector<std::string>{};
  const Status steps[] = {
      // "" keeps curl from taking a proxy from the environment.
      SetRequired(easy_, CURLOPT_PROXY, "CURLOPT_PROXY", route.IsProxy ? route.ProxyUrl.c_str() : ""),
      SetRequired(easy_, CURLOPT_NOPROXY, "CURLOPT_NOPROXY", ""),  // nor no_proxy
      SetRequired(easy_, CURLOPT_HTTPPROXYTUNNEL, "CURLOPT_HTTPPROXYTUNNEL",
                  route.IsProxy && https ? 1L : 0L),
      SetRequired(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L),
  };
  for (const auto& step : steps) {
    if (!step) return step;
  }
  return Ok{};
}

Status Request::TakeRouteFromEnvironment() {
  // Leaving CURLOPT_PROXY and CURLOPT_NOPROXY alone is what lets libcurl consult the environment;
  // SetRoute sets both to prevent that.
  return SetRequired(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L);
}

void Request::CollectBody() {
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Request::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CURLcode Request::Perform() {
  const auto started = std::chrono::steady_clock::now();
  const CURLcode rc = curl_easy_perform(easy_);
  performed_ = std::chrono::steady_clock::now() - started;
  return rc;
}

std::optional<StepEvidence> Request::StoppedBefore(CURLcode rc) const {
  StepEvidence e;
  char* ip = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &ip);
  const bool socket_connected = ip != nullptr && ip[0] != '\0';
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      e.stop = StepEvidence::Stop::Lookup;
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      e.stop = StepEvidence::Stop::Lookup;
      e.proxy_lookup = true;
      break;
    case CURLE_COULDNT_CONNECT:
      e.stop = StepEvidence::Stop::Connect;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl tells the peer's address once a socket is connected: past
      // that point the time went to a tunnel, TLS or the answer.
      if (socket_connected) return std::nullopt;
      e.timed_out = true;
      break;
    default:
      return std::nullopt;
  }
  curl_off_t lookup = 0;
  curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
  e.lookup_ms = static_cast<long long>((lookup + 500) / 1000);
  if (e.timed_out && lookup == 0) e.stop = StepEvidence::Stop::Lookup;
  curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &e.os_errno);
  if (socket_connected) {
    long port = 0;
    curl_easy_getinfo(easy_, CURLINFO_PRIMARY_PORT, &port);
    e.address = HostPort(ip, static_cast<int>(port));
  }
  e.error = CurlText(rc);
  e.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(performed_).count();
  return e;
}

std::string Request::CurlText(CURLcode rc) const {
  const std::string text =
      errbuf_[0] != '\0' ? std::string(errbuf_.data()) : std::string(curl_easy_strerror(rc));
  // libcurl also quotes a proxy taken from the environment.
  std::vector<std::string> secrets = proxy_secrets_;
  for (auto& item : EnvironmentProxyCredentials()) secrets.push_back(std::move(item));
  return WithoutCredentials(text, secrets);
}

std::size_t Request::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<Request*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  const bool final_complete = self->answer_.Feed(line);
  if (final_complete && !self->answer_.date().empty()) {
    // The answering URL after redirects, as far as libcurl tells it.
    char* effective = nullptr;
    curl_easy_getinfo(self->easy_, CURLINFO_EFFECTIVE_URL, &effective);
    NoteServerDate(effective != nullptr ? std::string(effective) : self->url_, self->answer_.date());
  }
  if (self->header_hook_ && !self->header_hook_(line, final_complete)) return 0;
  return n;
}

std::size_t Request::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<Request*>(user);
  const std::size_t n = size * count;
  const std::size_t room = kMaxBody - self->body_.size();
  // The appends here never take body_ past kMaxBody, so `room` cannot wrap. With 10 bytes of room,
  // a 16-byte chunk leaves its first 10 and sets the flag, while a chunk of exactly 10 is kept as
  // a normal write.
  if (n > room) {
    self->body_.append(data, room);
    self->body_capped_ = true;
    return 0;  // ends the transfer with a write error
  }
  self->body_.append(data, n);
  return n;
}

}  // namespace pelmo::net
