#include "net/get.hpp"

#include <atomic>
#include <cctype>
#include <exception>
#include <map>
#include <string>

#include <fmt/format.h>

#include "log/logger.hpp"
#include "net/answer_headers.hpp"
#include "net/body_limits.hpp"
#include "net/curl_handles.hpp"
#include "net/net_facilities.hpp"
#include "net/query.hpp"
#include "net/request.hpp"

namespace pelmo::net {
namespace {

using Clock = std::chrono::steady_clock;

// The request's deadline. Cancel() releases it; once released it never fires.
struct Deadline {
  Clock::time_point at;
  std::atomic<bool> released{false};
  std::atomic<bool> fired{false};
};

// The encodings this libcurl build decodes, as an Accept-Encoding value;
// empty when it decodes none (the request then names none, and an answer
// comes as sent).
std::string DecodableEncodings() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const int features = info != nullptr ? info->features : 0;
  std::string out;
  const auto add = [&out](const char* name) {
    if (!out.empty()) out += ", ";
    out += name;
  };
  if ((features & CURL_VERSION_LIBZ) != 0) {
    add("deflate");
    add("gzip");
  }
  if ((features & CURL_VERSION_BROTLI) != 0) add("br");
#ifdef CURL_VERSION_ZSTD
  if ((features & CURL_VERSION_ZSTD) != 0) add("zstd");
#endif
  return out;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* d = static_cast<Deadline*>(user);
  if (!d->released && Clock::now() >= d->at) {
    d->fired = true;
    return 1;
  }
  return 0;
}

bool HasScheme(const std::string& url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (const char c : url) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool HasControl(const std::string& text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// The URL must parse. A URL without a scheme still makes a request;
// the exchange then fails for want of a supported scheme.
Status CheckUrl(const std::string& url) {
  if (HasControl(url)) return pelmo::Error{fmt::format("invalid URL \"{}\": control character", url)};
  if (!HasScheme(url)) return Ok{};
  CurlUrl parsed;
  if (parsed.get() == nullptr) return pelmo::Error{"invalid URL: out of memory"};
  const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return pelmo::Error{fmt::format("invalid URL \"{}\": {}", url, curl_url_strerror(rc))};
  return Ok{};
}

std::string SchemeOf(const std::string& url) {
  if (!HasScheme(url)) return {};
  return url.substr(0, url.find(':'));
}

// The headers to send, later entries replacing earlier ones. The error names
// a header that cannot be sent.
Result<std::map<std::string, std::string>> HeaderValues(const AnyMap& headers) {
  std::map<std::string, std::string> header_values{{"Content-Type", "application/x-www-form-urlencoded"}};
  // A name that is no valid header name keeps its spelling for the error.
  for (const auto& [key, value] : headers) {
    header_values[ValidHeaderName(key) ? CanonicalHeaderKey(key) : key] = DefaultText(value);
  }
  for (const auto& [name, value] : header_values) {
    if (!ValidHeaderName(name)) return pelmo::Error{fmt::format("invalid header name \"{}\"", name)};
    if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos) {
      return pelmo::Error{fmt::format("invalid header value for \"{}\"", name)};
    }
  }
  return header_values;
}

// A proxy URL that does not parse fails the call.
Status CheckProxyUrl(const Route& route) {
  if (!route.IsProxy) return Ok{};
  CurlUrl proxy;
  const CURLUcode rc = curl_url_set(proxy.get(), CURLUPART_URL, route.ProxyUrl.c_str(), 0);
  if (rc != CURLUE_OK) {
    return pelmo::Error{fmt::format("invalid proxy URL \"{}\": {}", route.ProxyUrl, curl_url_strerror(rc))};
  }
  return Ok{};
}

void SetDeadline(CURL* h, Deadline& deadline) {
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &deadline);
}

// What a failed perform is called: the deadline, the body cap, or curl's own
// text.
std::string FailureText(CURLcode rc, const Deadline& deadline, const Request& request) {
  if (rc == CURLE_ABORTED_BY_CALLBACK && deadline.fired) return "request deadline exceeded";
  if (request.body_capped()) return fmt::format("page body reaches the cap of {} bytes", kMaxBody);
  return request.CurlText(rc);
}

// The timing fields: from the start to the final answer's headers.
void FillTimes(ResponseInfo& info, const AnswerHeaders& answer, Clock::time_point started) {
  const auto span = answer.arrived() - started;
  info.Timesince = std::chrono::duration_cast<std::chrono::nanoseconds>(span);
  info.Timecount = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(span);
  const double seconds =
      static_cast<double>(whole.count()) + static_cast<double>((info.Timesince - whole).count()) / 1e9;
  info.TimecountStr = fmt::format("{:.3f}", seconds);
}

// The options of a GET on top of the request skeleton: the headers, the
// encodings this build decodes, the route, the cookie jar and the deadline.
Status SetGetOptions(Request& request, NetFacilities& net, const std::string& url,
                     const std::map<std::string, std::string>& header_values, const std::string& scheme,
                     Deadline& deadline) {
  CURL* h = request.handle();
  if (auto set = request.Begin(url, net.route.CaFile); !set) return set;
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (auto set = request.SetHeaders(header_values); !set) return set;
  static const std::string encodings = DecodableEncodings();
  if (!encodings.empty()) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, encodings.c_str());
  if (auto set = request.SetRoute(net.route, scheme == "https"); !set) return set;
  net.JarOb.Attach(h);
  request.CollectBody();
  SetDeadline(h, deadline);
  return Ok{};
}

// The request, the exchange and the body read.
ResponseInfo Exchange(NetFacilities& net, const std::string& urls, const AnyMap& par, const AnyMap& headers) {
  ResponseInfo info;
  if (auto checked = CheckUrl(urls); !checked) {
    info.Error = checked.error();
    return info;
  }

  auto deadline = std::make_shared<Deadline>();
  deadline->at = Clock::now() + net.route.TimeToOut;
  info.Cancel = [deadline] { deadline->released = true; };

  const auto header_values = HeaderValues(headers);
  if (!header_values) {
    info.Error = header_values.error();
    return info;
  }
  // The query, encoded again in key order.
  const std::string url = ReencodeQuery(urls, par);
  const std::string scheme = SchemeOf(url);
  if (scheme.empty()) {
    info.Error = pelmo::Error{fmt::format("no protocol scheme in URL \"{}\"", url)};
    return info;
  }
  if (auto proxy = CheckProxyUrl(net.route); !proxy) {
    info.Error = proxy.error();
    return info;
  }

  // A fresh client for this call.
  const CurlEasy easy;
  if (easy.get() == nullptr) {
    info.Error = pelmo::Error{"curl_easy_init failed"};
    return info;
  }
  Request request(easy.get());
  if (auto set = SetGetOptions(request, net, url, header_values.value(), scheme, *deadline); !set) {
    info.Error = set.error();
    return info;
  }

  // Perform, then the status, the body and the timing.
  const auto started = Clock::now();
  const CURLcode rc = request.Perform();
  const std::string error_text = rc != CURLE_OK ? FailureText(rc, *deadline, request) : std::string();
  if (!request.answer().final_seen()) {
    info.Error = pelmo::Error{rc != CURLE_OK ? error_text : std::string("no answer")};
    info.Stopped = request.StoppedBefore(rc);
    return info;
  }
  info.StatusCode = request.status();
  FillTimes(info, request.answer(), started);
  if (rc != CURLE_OK) {
    info.Error = pelmo::Error{error_text};
    log::StdLog(log::Join("errs   ", error_text));
  }
  info.Response = std::move(request.body());
  return info;
}

}  // namespace

ResponseInfo GET(NetFacilities& net, const std::string& urls, const AnyMap& par, const AnyMap& headers) {
  try {
    return Exchange(net, urls, par, headers);
  } catch (const std::exception& e) {
    log::StdLog(log::Join("recover", e.what()));
  } catch (...) {
    log::StdLog("recover unknown failure");
  }
  ResponseInfo guarded;
  guarded.TimeOut = true;
  return guarded;
}

}  // namespace pelmo::net
