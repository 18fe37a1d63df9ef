#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "Requests/cookie_jar.hpp"
#include "Requests/curl_holder.hpp"
#include "Requests/form.hpp"
#include "Requests/json_text.hpp"
#include "Requests/requests.hpp"
#include "log/logger.hpp"
#include "net/answer_headers.hpp"
#include "net/query.hpp"

namespace pelmo::Requests {
namespace {

using SysClock = std::chrono::system_clock;
using Steady = std::chrono::steady_clock;

// What the curl callbacks collect during one exchange.
struct Exchange {
  std::string body;
  bool body_capped = false;  // the body reached kMaxReplyBody; the rest was refused
  // The last response's body as it came off the connection, before content
  // decoding (with its chunk framing when chunked), up to kMaxReplyBody:
  // what the caller gets when the body cannot be decoded.
  std::string raw;
  bool chunked = false;
  net::AnswerHeaders answer;  // when the final answer's headers are complete
  SysClock::time_point headers_wall{};
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::size_t room = kMaxReplyBody - ex->body.size();
  if (n > room) {
    ex->body.append(data, room);
    ex->body_capped = true;
    return 0;  // ends the transfer
  }
  ex->body.append(data, n);
  return n;
}

// libcurl's trace of the exchange: only the incoming body bytes are kept.
int OnTrace(CURL* /*easy*/, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_DATA_IN) return 0;
  auto* ex = static_cast<Exchange*>(user);
  ex->raw.append(data, std::min(size, kMaxReplyBody - std::min(kMaxReplyBody, ex->raw.size())));
  return 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ex->raw.clear();  // a new response (after a redirect or 1xx)
    ex->chunked = false;
  } else if (net::StartsWithNoCase(line, "transfer-encoding:")) {
    std::string value(line.substr(18));
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ex->chunked = value.find("chunked") != std::string::npos;
  }
  if (ex->answer.Feed(line)) ex->headers_wall = SysClock::now();
  return size * count;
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

// The header list to send: exactly `header_values`, no "Expect:
// 100-continue" and no default "Accept". The error names a header that
// cannot be sent.
Status BuildHeaderList(const std::map<std::string, std::string>& header_values, CurlHeaders& list) {
  for (const auto& [name, value] : header_values) {
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
      return Error{fmt::format("invalid header field \"{}\"", name)};
    }
    // "Name;" is curl's way of sending a header with an empty value.
    if (!list.Append(value.empty() ? name + ";" : name + ": " + value)) {
      throw std::runtime_error("cannot build the header list");
    }
  }
  list.Append("Expect:");
  if (header_values.count("Accept") == 0) list.Append("Accept:");
  return Ok{};
}

// Every option of the exchange but the route: the request, the time limit,
// the encodings taken, the callbacks and the cookie jar.
Status SetPostOptions(CURL* h, const std::string& urls, const std::string& body, const CurlHeaders& list,
                      const std::map<std::string, std::string>& header_values, Exchange& ex, char* errbuf) {
  // Redirects: at most 10 in a row; curl's defaults turn 301/302/303 into a
  // GET without body and repeat the POST with its body after 307/308.
  if (auto set = net::SetCommonOptions(h, urls, errbuf, CaFile); !set) return set;
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(TimeToOut.count()));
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
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  // The trace gives the body as received, which a failed content decoding
  // does not leave; it goes to OnTrace only, never to standard error.
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &OnTrace);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &ex);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  JarOb().Attach(h);
  return Ok{};
}

// The route: exactly ProxyUrl, or no proxy at all. Neither the proxy
// variables nor no_proxy/NO_PROXY of the environment change it.
Status SetRoute(CURL* h) {
  const Status route[] = {
      net::SetRequired(h, CURLOPT_PROXY, "CURLOPT_PROXY", IsProxy ? ProxyUrl.c_str() : ""),
      net::SetRequired(h, CURLOPT_NOPROXY, "CURLOPT_NOPROXY", ""),
  };
  for (const auto& step : route) {
    if (!step) return step;
  }
  return Ok{};
}

// The timing fields, from the start to the headers' arrival and
// to the end of the body.
void FillTimes(ResponseInfo& rec, const Exchange& ex, SysClock::time_point start_wall,
               Steady::time_point start_steady) {
  const auto done = Steady::now();
  rec.Timesince = std::chrono::duration_cast<std::chrono::nanoseconds>(done - start_steady);
  rec.Timecount = std::chrono::duration_cast<std::chrono::milliseconds>(rec.Timesince).count();
  const double total_s = std::chrono::duration<double>(rec.Timesince).count();
  rec.TimecountStr = fmt::format("{:.3f}", total_s);
  const double header_s = std::chrono::duration<double>(ex.answer.arrived() - start_steady).count();
  rec.RunTime = RunTimeText(start_wall, ex.headers_wall, header_s);
}

void LogFailedSend(const std::string& why) { log::StdLog(log::Join("请求发送过程中出现异常：", why)); }

ResponseInfo PostOnce(const std::string& urls, const AnyMap& par, const AnyMap& headers, bool Is_json,
                      bool skip) {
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

  CurlEasy easy;
  CurlHeaders list;
  if (easy.get() == nullptr) throw std::runtime_error("cannot create a curl handle");
  CURL* h = easy.get();
  if (auto built = BuildHeaderList(header_values, list); !built) {
    rec.StartTime = UnixMillis(start_wall);
    LogNoReply(urls, built.error().text);
    return rec;
  }
  Exchange ex;
  char errbuf[CURL_ERROR_SIZE] = {};
  if (auto set = SetPostOptions(h, urls, body, list, header_values, ex, errbuf); !set) {
    LogFailedSend(set.error().text);
    return {};
  }
  if (IsProxy) {
    log::StdLog("使用代理");
    if (ProxyUrl.empty()) {
      rec.StartTime = UnixMillis(start_wall);
      LogNoReply(urls, "proxyconnect: the proxy URL is empty");
      return rec;
    }
  }
  if (auto set = SetRoute(h); !set) {
    LogFailedSend(set.error().text);
    return {};
  }

  // Send.
  rec.StartTime = UnixMillis(start_wall);
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    const std::string why = ex.body_capped
                                ? fmt::format("reply body reaches the cap of {} bytes", kMaxReplyBody)
                            : errbuf[0] != '\0' ? std::string(errbuf)
                                                : curl_easy_strerror(rc);
    // A reply counts as received once the header block of a final response
    // (not one that is being redirected) is in.
    const bool replied = status != 0 && ex.answer.final_seen() && rc != CURLE_TOO_MANY_REDIRECTS;
    if (!replied) {
      LogNoReply(urls, why);
      return rec;
    }
    log::StdLog(log::Join("read ", why));
    // A body that cannot be decoded is handed over as received (without
    // its chunk framing), as a reply that cannot be read.
    if (rc == CURLE_BAD_CONTENT_ENCODING) ex.body = ex.chunked ? Dechunk(ex.raw) : ex.raw;
  }

  // The status and the time the headers arrived.
  rec.StatusCode = status;
  rec.EndTime = UnixMillis(ex.headers_wall);
  if (!skip) FillTimes(rec, ex, start_wall, start_steady);
  rec.Response = std::move(ex.body);
  return rec;
}

}  // namespace

ResponseInfo Post(const std::string& urls, const AnyMap& par, const AnyMap& headers, bool Is_json,
                  bool skip) {
  try {
    return PostOnce(urls, par, headers, Is_json, skip);
  } catch (const std::exception& e) {
    LogFailedSend(e.what());
  } catch (...) {
    LogFailedSend("unknown failure");
  }
  return {};
}

}  // namespace pelmo::Requests
