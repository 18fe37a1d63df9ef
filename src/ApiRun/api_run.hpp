// One backend call: its description and outcome (ApiStr), the environments,
// the public parameters, signing, the API call and the token login.
// Everything here runs on the event task, one call at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Requests/requests.hpp"
#include "base/settings.hpp"
#include "common/any_value.hpp"
#include "log/logger.hpp"

namespace pelmo::ApiRun {

// What a backend call needs besides its record.
struct ApiContext {
  const Settings* settings = nullptr;  // base URLs, device id, signing key, login, hosts
  log::Loggers* support = nullptr;     // the support log; null drops its lines
  // The reachability probe run after a status other than 200, given the
  // reference site's host; empty counts as "did not answer".
  std::function<bool(const std::string& host)> probe;
};

// The support log and the probe that DefaultContext hands out. Unset (or
// reset to null/empty) they are log::SupportLog() and base::PING; tests
// replace them.
void SetSupportLog(log::Loggers* support);
void SetReachabilityProbe(std::function<bool(const std::string& host)> probe);
ApiContext DefaultContext(const Settings& settings);

// Outcome classes in ApiStr::ApiErr.
inline constexpr std::int64_t kApiOk = 200;
inline constexpr std::int64_t kApiHttpStatus = -1;
inline constexpr std::int64_t kApiBadReply = -2;
inline constexpr std::int64_t kApiRefused = -3;
inline constexpr std::int64_t kApiNoToken = -4;

// One backend call. A fresh record has every field empty, zero or false.
struct ApiStr {
  std::string Name;             // display name; neither sent nor logged
  std::int64_t Service = 0;     // 1 test, 2 staging, 3 production
  std::string ApiPath;          // "clientError", "login"
  std::string URL;              // set by GetApiBase
  AnyMap Par;                   // the signed parameters (GetPar)
  AnyMap CasePar;               // the call's own parameters
  bool Skip = false;            // no effect
  std::int64_t ApiErr = 0;      // outcome class
  std::string Result;           // reply body (see GetApi)
  std::string Source;           // replaces "source_type" when not empty
  bool NetWork = false;         // after a non-200 status: the reference site answered
  std::int64_t StartTime = 0;   // ms since the epoch
  std::int64_t EndTime = 0;     // ms since the epoch
  std::int64_t TimeCount = 0;   // ms from sending to the end of the body
  std::string Tag;              // the "tag" public parameter
  bool ZK = false;              // present the call as the font-library client
  bool IOS = false;             // present the call as the macOS build
  std::string BASEURL;          // set by GetApiBase
  bool ShowPar = false;         // log URL and signed parameters before sending
  std::string Token;            // token obtained by GetToken for this record
  bool Login = false;           // the call needs a login token
  bool IsErr = false;           // no effect
  std::int64_t StatusCode = 0;  // HTTP status, 0 when no reply came
  bool TimeOut = false;         // copied from the transport (always false)
  bool Echo = false;            // log timing and the formatted reply on success
  Requests::Outgoing Sent;      // body and headers as sent by GetApi; empty when nothing was sent
  // Set when no reply came because the request stopped at the name lookup
  // or before it was connected (see Requests::ResponseInfo).
  std::optional<net::StepEvidence> Stopped;

  // Sets BASEURL from Service and ZK (other Service values leave it as it
  // is), then URL to BASEURL + "/" + ApiPath.
  void GetApiBase(const Settings& settings);
  // The public parameters of this record; runs the token login first when
  // Login is set and the process-wide Token is empty.
  AnyMap PublicPar(const ApiContext& ctx);
  // Public parameters merged with CasePar, signed, stored in Par.
  void GetPar(const ApiContext& ctx);
  // Runs the call and classifies it into ApiErr. Never fails towards the
  // caller.
  void GetApi(const ApiContext& ctx);
  // Builds the call as GetApi would send it (URL, signed parameters, Sent)
  // and sends nothing: StartTime is now, StatusCode 0, ApiErr -1, and the
  // reachability probe does not run.
  void GetApiUnsent(const ApiContext& ctx);
  // The token login for this record: sets Token, or ApiErr -4 on failure.
  void GetToken(const ApiContext& ctx);
};

// The two user agents: 0 for the font-library client (ZK), 1 otherwise.
extern const std::array<std::string, 2> agent_list;

// The process-wide login token: empty at start, filled by the first
// successful token login and kept until the process ends.
inline std::string Token;

// The keys of `m` in ascending byte order.
std::vector<std::string> Mapsort(const AnyMap& m);

// The canonical text "k=v&k=v" of `m` in key order with raw values, and the
// signature: MD5 hex of (MD5 hex of the canonical text + key).
std::string CanonicalText(const AnyMap& m);
std::string Signature(const std::string& canonical, const std::string& key);

}  // namespace pelmo::ApiRun
