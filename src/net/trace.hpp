// The connection trace of one host: name lookup, connect, proxy, TLS and
// HTTP, each stage with its time, or its failure and the reason, told by
// libcurl's own facilities (timings, the address used, the certificate
// information). It answers "why did this row fail?" for a support person.
//
// Several hosts are traced in parallel on one multi handle, so all of them
// together end within the trace limit. A trace never fails to its caller: a
// fact it cannot get (no certificate information, a resolver that does not
// answer) is a stage marked unknown with the reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "net/route.hpp"
#include "net/step_evidence.hpp"

namespace pelmo::net {

// How the traced request reaches its server: as the step it explains did.
struct TraceRoute {
  enum class Kind {
    Direct,       // straight to the server, whatever the environment says
    Proxy,        // through the HTTP proxy at `proxy_url`
    Environment,  // through the proxy the environment names for the URL, if any
  };
  Kind kind = Kind::Direct;
  std::string proxy_url;
};

// The route of a request as the trace takes it (the proxy, or none).
TraceRoute TraceRouteOf(const Route& route);

struct TraceTarget {
  std::string url;  // the URL the step fetched
  TraceRoute route;
  // Any HTTP status counts as the server's answer (a backend's base URL,
  // which has no page of its own); otherwise 400 and above fail the stage.
  bool any_status = false;
};

enum class StageState {
  NotReached,  // an earlier stage failed, or the stage does not apply
  Passed,
  Failed,
  Unknown,  // the trace could not tell; `reason` says why
};

struct Stage {
  StageState state = StageState::NotReached;
  long long ms = 0;    // how long the stage itself took; -1 when libcurl did not tell
  std::string reason;  // for Failed and Unknown: the system's or libcurl's words
};

// What kind of failure a stage met, for the sentence that explains it.
enum class FailureKind { Other, Refused, TimedOut, Untrusted, ProxyRefused };

struct HostTrace {
  std::string host;  // the URL's host
  int port = 0;      // the URL's port, the scheme's default when it names none
  bool https = false;

  Stage lookup;
  std::vector<std::string> addresses;    // every address the system resolver gives
  std::string addresses_unknown;         // why the list is missing, when it is
  std::vector<std::string> hosts_lines;  // hosts-file lines that name the host

  // The proxy of the route as host:port (never its credentials); empty
  // when none was used.
  std::string proxy;
  Stage proxy_stage;
  int proxy_status = 0;  // the proxy's answer to CONNECT, 0 when none

  Stage connect;
  std::string connected_to;  // ADDRESS:PORT tried or used (the proxy's with a proxy)

  Stage tls;                // NotReached for plain HTTP
  std::string tls_version;  // "1.3"; empty when libcurl did not tell
  std::string subject, issuer, not_before, not_after;
  // The names the certificate is for (its DNS alternative names, else its
  // subject's CN) and its validity in seconds since 1970 UTC (0: unknown).
  std::vector<std::string> cert_names;
  std::int64_t cert_not_before = 0, cert_not_after = 0;
  bool verified = false;

  Stage http;
  long status = 0;

  FailureKind failure = FailureKind::Other;

  // The server's Date header, from the traced answer or, after a failed
  // verification, from the unverified request to the server's root (which
  // carries no cookie and no credential); empty when none came. Its time and
  // the local clock when the trace ended, in seconds since 1970 UTC.
  std::string server_date;
  std::int64_t server_time = 0;
  std::int64_t local_time = 0;

  // The first stage that failed or is unknown, nullptr when every stage that
  // applies passed.
  [[nodiscard]] const Stage* FirstProblem() const;
};

// A target and the trace that was made of it.
struct TracedTarget {
  TraceTarget target;
  HostTrace trace;
};

// Whether `a` and `b` reach the same URL the same way.
bool SameTarget(const TraceTarget& a, const TraceTarget& b);

struct TraceOptions {
  // Every trace of one call ends within this limit.
  std::chrono::milliseconds limit = std::chrono::seconds(10);
  // Trusted CA bundle replacing the system's when not empty.
  std::string ca_file;
  // The hosts file whose lines naming a host are listed.
  std::string hosts_file;
  // The address list's resolver; the system's when empty.
  std::function<Result<std::vector<std::string>>(const std::string& host)> resolve;
};

// The root of `url` ("https://host:port/"): a server's own address without
// the path and query of one of its calls; `url` itself when it cannot be
// read.
std::string SiteRoot(const std::string& url);

// The options for real use: a 10 s limit, the system's hosts file and
// resolver, and `ca_file`.
TraceOptions DefaultTraceOptions(const std::string& ca_file);

// Traces every target in parallel; one trace per target, in their order.
std::vector<HostTrace> TraceHosts(const std::vector<TraceTarget>& targets, const TraceOptions& options);

// One target.
HostTrace TraceHost(const TraceTarget& target, const TraceOptions& options);

// The trace of a target whose step stopped at the name lookup or before it
// was connected, made from the step's own evidence without waiting again:
// the stages up to the one that failed, its reason and time, and the
// hosts-file lines naming the host (the resolver is not asked again).
HostTrace TraceFromEvidence(const TraceTarget& target, const StepEvidence& evidence,
                            const TraceOptions& options);

}  // namespace pelmo::net
