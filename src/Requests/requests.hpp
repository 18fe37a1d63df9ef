// The form POST transport of backend calls. Process-wide state: the route
// (proxy switch, proxy URL, time limit, CA bundle) and one cookie jar. All of it is read
// and written on the event task only; the cookie jar locks itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/settings.hpp"
#include "common/any_value.hpp"
#include "common/result.hpp"
#include "net/body_limits.hpp"
#include "net/route.hpp"
#include "net/step_evidence.hpp"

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
  // Set when no reply came because the request stopped at the name lookup
  // or before it was connected: what it learnt there.
  std::optional<net::StepEvidence> Stopped;
};

// What one Post put on the wire besides its URL: the body and the header
// list exactly as they went out (curl adds Host and Content-Length, and the
// cookies of the jar). Empty when the request was never built.
struct Outgoing {
  std::string body;
  std::map<std::string, std::string> headers;  // canonical name -> value
};

// The route of every Post: IsProxy is set by the token login and never
// reset; ProxyUrl and CaFile come from the settings at Start; TimeToOut is
// the overall limit of one request.
inline net::Route PostRoute;
// The most a reply body may hold, decoded: far above any real backend reply.
// A body that reaches it is cut there and its read fails.
inline constexpr std::size_t kMaxReplyBody = net::kMaxBody;

// Start-up step of the module: creates the transport's cookie jar and takes
// the route's ProxyUrl and CaFile from the process settings.
void Start();
void Start(const Settings& settings);

// Sends one POST of `par` to `urls`, as a form or (Is_json) as JSON, with the
// extra `headers`. Never fails towards the caller: a failure is a line on the
// standard error log and a record with StatusCode 0. With `skip` the timing
// texts and durations stay empty. The body is handed over decoded; when
// `headers` names "Accept-Encoding" that header is sent as given. When `sent`
// is given it receives what was put on the wire, once the request is built.
ResponseInfo Post(const std::string& urls, const AnyMap& par, const AnyMap& headers = {},
                  bool Is_json = false, bool skip = false, Outgoing* sent = nullptr);

// What Post would put on the wire for the same arguments, without sending
// anything.
Outgoing Unsent(const AnyMap& par, const AnyMap& headers = {}, bool Is_json = false);

}  // namespace pelmo::Requests
