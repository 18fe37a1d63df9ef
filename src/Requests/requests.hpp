// The form POST transport of backend calls. Process-wide state: the proxy
// switch, the proxy URL, the time limit and one cookie jar. All of it is read
// and written on the event task only; the cookie jar locks itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/settings.hpp"
#include "common/any_value.hpp"
#include "common/result.hpp"
#include "net/body_limits.hpp"

namespace pelmo::Requests {

// The result of one Post.
struct ResponseInfo {
  std::optional<pelmo::Error> Error;  // never filled: failures are logged
  std::int64_t StartTime = 0;         // ms since the epoch, just before sending
  std::int64_t EndTime = 0;           // ms since the epoch, reply headers in
  std::int64_t Timecount = 0;         // whole ms, start to end of body
  std::string TimecountStr;           // the same span in seconds, "%.03f"
  std::string RunTime;                // "start%v end %v  %.03f S"
  std::chrono::nanoseconds Timesince{0};
  std::int64_t StatusCode = 0;  // 0 when no reply came
  std::string Host;             // host[:port] of the URL
  std::string Response;         // the reply body as received
  bool TimeOut = false;         // never set
};

// Route every request through the HTTP proxy at ProxyUrl. Set by the token
// login and never reset.
inline bool IsProxy = false;
// The proxy used while IsProxy is set (the ProxyUrl setting after Start).
inline std::string ProxyUrl;
// Overall limit of one request: connecting, sending, redirects and the body.
inline std::chrono::milliseconds TimeToOut = std::chrono::seconds(1000);
// Trusted CA bundle replacing the system's when not empty (SSL_CERT_FILE).
inline std::string CaFile;
// The most a reply body may hold, decoded: far above any real backend reply.
// A body that reaches it is cut there and its read fails.
inline constexpr std::size_t kMaxReplyBody = net::kMaxBody;

// Start-up step of the module: creates the transport's cookie jar and takes
// ProxyUrl and CaFile from the process settings.
void Start();
void Start(const Settings& settings);

// Sends one POST of `par` to `urls`, as a form or (Is_json) as JSON, with the
// extra `headers`. Never fails towards the caller: a failure is a line on the
// standard error log and a record with StatusCode 0. With `skip` the timing
// texts and durations stay empty. The body is handed over decoded; when
// `headers` names "Accept-Encoding" that header is sent as given.
ResponseInfo Post(const std::string& urls, const AnyMap& par, const AnyMap& headers = {},
                  bool Is_json = false, bool skip = false);

}  // namespace pelmo::Requests
