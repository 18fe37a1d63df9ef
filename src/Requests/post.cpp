#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "Requests/cookie_jar.hpp"
#include "Requests/form.hpp"
#include "Requests/json_text.hpp"
#include "Requests/requests.hpp"
#include "log/logger.hpp"
#include "net/answer_headers.hpp"
#include "net/query.hpp"
#include "net/request.hpp"

namespace pelmo::Requests {
namespace {

using SysClock = std::chrono::system_clock;
using Steady = std::chrono::steady_clock;

// What the POST's own callbacks collect during one exchange, beside the
// request's body and answer tracking.
struct Exchange {
  // The last response's body as it came off the connection, before content
  // decoding (with its chunk framing when chunked), up to kMaxReplyBody:
  // what the caller gets when the body cannot be decoded.
  std::string raw;
  bool chunked = false;
  SysClock::time_point headers_wall{};  // when the final answer's headers were complete
};

// libcurl's trace of the exchange: only the incoming body bytes are kept.
int OnTrace(CURL* /*easy*/, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_DATA_IN) return 0;
  auto* ex = static_cast<Exchange*>(user);
  ex->raw.append(data, std::min(size, kMaxReplyBody - std::min(kMaxReplyBody, ex->raw.size())));
  return 0;
}

// Follows each response's framing, and notes when the final answer's headers
// came.
bool OnHeaderLine(Exchange& ex, std::string_view line, bool final_complete) {
  if (line.starts_with("HTTP/")) {
    ex.raw.clear();  // a new response (after a redirect or 1xx)
    ex.chunked = false;
  } else if (net::StartsWithNoCase(line, "transfer-encoding:")) {
    std::string value(line.substr(18));
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ex.chunked = value.find("chunked") != std::string::npos;
  }
  if (final_complete) ex.headers_wall = SysClock::now();
  return true;
}

// The body of a chunked transfer: the chunks' data joined, the framing,
// extensions and trailer dropped; a body cut short gives what it holds.
std::string Dechunk(std::string_view framed) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t eol = framed.find("\r\n", at);
    if (eol == std::string_view::npos) break;
    std::size_t size = 0;
    std::size_t digits = 0;
    for (std::size_t i = at; i < eol; ++i, ++digits) {
      const char c = framed[i];
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0 || size > (kMaxReplyBody >> 4)) break;  // extensions follow, or a size past any body
      size = size * 16 + static_cast<std::size_t>(v);
    }
    if (digits == 0 || size == 0) break;
    at = eol + 2;
    const std::size_t take = std::min(size, framed.size() - at);
    out.append(framed.substr(at, take));
    if (take < size) break;  // cut short
    at += size + 2;          // the chunk's closing line break
    if (at > framed.size()) break;
  }
  return out;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The parts of the URL the transport needs; `ok` false (with `error`) when
// it cannot be parsed.
struct ParsedUrl {
  bool ok = false;
  bool has_scheme = false;
  std::string scheme;
  std::string host;  // host[:port] as the URL names it
  std::string error;
};

ParsedUrl ParseUrl(const std::string& url) {
  ParsedUrl out;
  const net::CurlUrl u;
  if (u.get() == nullptr) {
    out.error = "out of memory";
    return out;
  }
  out.has_scheme = url.find("://") != std::string::npos;
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    out.error = fmt::format("parse \"{}\": {}", url, curl_url_strerror(rc));
    return out;
  }
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(u.get(), which, &text, 0) == CURLUE_OK && text != nullptr) value = text;
    curl_free(text);
    return value;
  };
  out.scheme = part(CURLUPART_SCHEME);
  out.host = part(CURLUPART_HOST);
  const std::string port = part(CURLUPART_PORT);  // empty unless the URL names one
  if (!port.empty()) out.host += ":" + port;
  out.ok = true;
  return out;
}

void LogNoReply(const std::string& url, const std::string& why) {
  log::StdLog(log::Join("post 请求失败 ", fmt::format("Post \"{}\": {}", url, why)));
}

// The content type, then the caller's headers under their
// canonical names (a later one replacing an earlier one).
std::map<std::string, std::string> HeaderValues(const AnyMap& headers, bool Is_json) {
  std::map<std::string, std::string> header_values;
  header_values["Content-Type"] = Is_json ? "application/json" : "application/x-www-form-urlencoded";
  for (const auto& [key, value] : headers) header_values[net::CanonicalHeaderKey(key)] = DefaultText(value);
  return header_values;
}

// Whether every header can be sent. The list sent is exactly these headers,
// no "Expect: 100-continue" and no default "Accept".
Status CheckHeaders(const std::map<std::string, std::string>& header_values) {
  for (const auto& [name, value] : header_values) {
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
      return Error{fmt::format("invalid header field \"{}\"", name)};
    }
  }
  return Ok{};
}

// Every option of the exchange on top of the request skeleton but the route:
// the request, the encodings taken, the callbacks and the cookie jar.
Status SetPostOptions(net::Request& request, const std::string& urls, const std::string& body,
                      const std::map<std::string, std::string>& header_values, Exchange& ex) {
  CURL* h = request.handle();
  // Redirects: at most 10 in a row; curl's defaults turn 301/302/303 into a
  // GET without body and repeat the POST with its body after 307/308.
  if (auto set = request.Begin(urls, PostRoute.CaFile); !set) return set;
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  const bool names_accept = header_values.count("Accept") != 0;
  if (auto set = names_accept ? request.SetHeaders(header_values, {"Expect:"})
                              : request.SetHeaders(header_values, {"Expect:", "Accept:"});
      !set) {
    return set;
  }
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // The body is handed over decoded. A caller that names its own
  // Accept-Encoding keeps that header byte for byte (the header list wins
  // over curl's own); curl decodes what it was built with (gzip and deflate
  // always, br only with brotli) and fails the read of anything else.
  const auto named_encoding = header_values.find("Accept-Encoding");
  const std::string accept_encoding = named_encoding != header_values.end() ? named_encoding->second : "gzip";
  if (auto set =
          net::SetRequired(h, CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", accept_encoding.c_str());
      !set) {
    return set;
  }
  request.CollectBody();
  request.OnHeaderLine(
      [&ex](std::string_view line, bool final_complete) { return OnHeaderLine(ex, line, final_complete); });
  // The trace gives the body as received, which a failed content decoding
  // does not leave; it goes to OnTrace only, never to standard error.
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &OnTrace);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &ex);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  JarOb().Attach(h);
  return Ok{};
}

// The timing fields, from the start to the headers' arrival and
// to the end of the body.
void FillTimes(ResponseInfo& rec, const net::AnswerHeaders& answer, SysClock::time_point headers_wall,
               SysClock::time_point start_wall, Steady::time_point start_steady) {
  const auto done = Steady::now();
  rec.Timesince = std::chrono::duration_cast<std::chrono::nanoseconds>(done - start_steady);
  rec.Timecount = std::chrono::duration_cast<std::chrono::milliseconds>(rec.Timesince).count();
  const double total_s = std::chrono::duration<double>(rec.Timesince).count();
  rec.TimecountStr = fmt::format("{:.3f}", total_s);
  const double header_s = std::chrono::duration<double>(answer.arrived() - start_steady).count();
  rec.RunTime = RunTimeText(start_wall, headers_wall, header_s);
}

void LogFailedSend(const std::string& why) { log::StdLog(log::Join("请求发送过程中出现异常：", why)); }

// Whether a reply came from a perform that ended with `rc`; a failed
// transfer is logged either way. A body that cannot be decoded is no failed
// transfer: the answer came, and it is handed over as received (without its
// chunk framing), a reply that cannot be read, without a line.
bool ReplyCame(CURLcode rc, net::Request& request, Exchange& ex, const std::string& urls) {
  if (rc == CURLE_OK) return true;
  const std::string why = request.body_capped()
                              ? fmt::format("reply body reaches the cap of {} bytes", kMaxReplyBody)
                              : request.CurlText(rc);
  // A reply counts as received once the header block of a final response
  // (not one that is being redirected) is in.
  if (!request.answer().final_seen() || rc == CURLE_TOO_MANY_REDIRECTS) {
    LogNoReply(urls, why);
    return false;
  }
  if (rc == CURLE_BAD_CONTENT_ENCODING) {
    request.body() = ex.chunked ? Dechunk(ex.raw) : std::move(ex.raw);
    return true;
  }
  log::StdLog(log::Join("read ", why));
  return true;
}

ResponseInfo PostOnce(const std::string& urls, const AnyMap& par, const AnyMap& headers, bool Is_json,
                      bool skip, Outgoing* sent) {
  ResponseInfo rec;
  const ParsedUrl url = ParseUrl(urls);
  if (!url.ok && url.has_scheme) {
    // A URL that cannot be parsed is a failure of building the request.
    LogFailedSend(url.error);
    return {};
  }
  const std::string body = Is_json ? CompactJson(AnyValue(par)) : FormBody(par);
  const std::map<std::string, std::string> header_values = HeaderValues(headers, Is_json);
  rec.Host = url.host;

  const auto start_wall = SysClock::now();
  const auto start_steady = Steady::now();
  if (!url.ok) {  // no scheme: nothing to connect to
    rec.StartTime = UnixMillis(start_wall);
    LogNoReply(urls, "unsupported protocol scheme \"\"");
    return rec;
  }

  if (auto checked = CheckHeaders(header_values); !checked) {
    rec.StartTime = UnixMillis(start_wall);
    LogNoReply(urls, checked.error().text);
    return rec;
  }
  const net::CurlEasy easy;
  if (easy.get() == nullptr) throw std::runtime_error("cannot create a curl handle");
  net::Request request(easy.get());
  Exchange ex;
  if (auto set = SetPostOptions(request, urls, body, header_values, ex); !set) {
    LogFailedSend(set.error().text);
    return {};
  }
  if (PostRoute.IsProxy) {
    log::StdLog("使用代理");
    if (PostRoute.ProxyUrl.empty()) {
      rec.StartTime = UnixMillis(start_wall);
      LogNoReply(urls, "proxyconnect: the proxy URL is empty");
      return rec;
    }
  }
  if (auto set = request.SetRoute(PostRoute, url.scheme == "https"); !set) {
    LogFailedSend(set.error().text);
    return {};
  }

  // Send.
  if (sent != nullptr) *sent = Outgoing{body, header_values};
  rec.StartTime = UnixMillis(start_wall);
  const CURLcode rc = request.Perform();
  if (!ReplyCame(rc, request, ex, urls)) {
    rec.Stopped = request.StoppedBefore(rc);
    return rec;
  }

  // The status and the time the headers arrived.
  rec.StatusCode = request.status();
  rec.EndTime = UnixMillis(ex.headers_wall);
  if (!skip) FillTimes(rec, request.answer(), ex.headers_wall, start_wall, start_steady);
  rec.Response = std::move(request.body());
  return rec;
}

}  // namespace

Outgoing Unsent(const AnyMap& par, const AnyMap& headers, bool Is_json) {
  return Outgoing{Is_json ? CompactJson(AnyValue(par)) : FormBody(par), HeaderValues(headers, Is_json)};
}

ResponseInfo Post(const std::string& urls, const AnyMap& par, const AnyMap& headers, bool Is_json, bool skip,
                  Outgoing* sent) {
  try {
    return PostOnce(urls, par, headers, Is_json, skip, sent);
  } catch (const std::exception& e) {
    LogFailedSend(e.what());
  } catch (...) {
    LogFailedSend("unknown failure");
  }
  return {};
}

}  // namespace pelmo::Requests
