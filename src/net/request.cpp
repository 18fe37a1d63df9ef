#include "net/request.hpp"

#include "net/body_limits.hpp"
#include "net/server_dates.hpp"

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
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_.get());
  return Ok{};
}

Status Request::SetRoute(const Route& route, bool https) {
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(route.TimeToOut.count()));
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
  return SetRequired(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L);
}

void Request::CollectBody() {
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Request::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CURLcode Request::Perform() { return curl_easy_perform(easy_); }

std::string Request::CurlText(CURLcode rc) const {
  return errbuf_[0] != '\0' ? std::string(errbuf_.data()) : std::string(curl_easy_strerror(rc));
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
  if (n > room) {
    self->body_.append(data, room);
    self->body_capped_ = true;
    return 0;  // ends the transfer with a write error
  }
  self->body_.append(data, n);
  return n;
}

}  // namespace pelmo::net
