#include "net/trace.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "common/credentials.hpp"
#include "net/address_kind.hpp"
#include "net/address_lookup.hpp"
#include "net/answer_headers.hpp"
#include "net/connect_limit.hpp"
#include "net/curl_handles.hpp"
#include "net/hosts_lines.hpp"
#include "net/http_time.hpp"
#include "net/server_dates.hpp"
#include "net/url_parts.hpp"
#include "platform/name_lookup.hpp"
#include "platform/network_facts.hpp"
#include "platform/process_env.hpp"

namespace pelmo::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxTraceBody = 64 * 1024;

std::chrono::milliseconds Left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Whether a no_proxy list exempts `host`: "*", the name itself, or a domain
// it ends in (with or without a leading dot).
bool Exempt(const std::string& no_proxy, const std::string& host) {
  const std::string name = Lower(host);
  std::size_t at = 0;
  while (at <= no_proxy.size()) {
    std::size_t end = no_proxy.find_first_of(", ", at);
    if (end == std::string::npos) end = no_proxy.size();
    std::string entry = Lower(no_proxy.substr(at, end - at));
    at = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.erase(0, 1);
    if (name == entry) return true;
    if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string EnvValue(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = platform::GetEnv(name); value && !value->empty()) return *value;
  }
  return {};
}

// The proxy the environment names for `url`, by libcurl's own rules
// (http_proxy only in lower case; https_proxy, all_proxy, no_proxy in
// either), so the trace can name it; empty when the request goes direct.
std::string EnvironmentProxy(const UrlParts& url) {
  if (Exempt(EnvValue({"no_proxy", "NO_PROXY"}), url.host)) return {};
  std::string proxy =
      url.scheme == "https" ? EnvValue({"https_proxy", "HTTPS_PROXY"}) : EnvValue({"http_proxy"});
  if (proxy.empty()) proxy = EnvValue({"all_proxy", "ALL_PROXY"});
  return proxy;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// One transfer of the multi handle: the traced GET, or the handshake without
// verification that reads the certificate a failed verification refused.
struct Attempt {
  std::size_t target = 0;
  bool unverified = false;
  CurlEasy easy;
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  std::size_t body = 0;
  bool body_capped = false;
  std::string tls_version;
  std::string date;  // the last answer's Date header
  std::optional<CURLcode> result;

  // Only the Date header is kept; the others are passed over.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Attempt*>(user);
    const std::string_view line(data, size * count);
    constexpr std::string_view kDate = "date:";
    if (StartsWithNoCase(line, kDate)) self->date = std::string(Trimmed(line.substr(kDate.size())));
    return size * count;
  }

  static std::size_t OnBody(char*, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Attempt*>(user);
    self->body += size * count;
    if (self->body > kMaxTraceBody) {
      self->body_capped = true;
      return 0;  // enough: the status and the first byte's time are known
    }
    return size * count;
  }

  // Only libcurl's own informational lines are looked at, for the TLS
  // version it negotiated ("SSL connection using TLSv1.3 / ..."); headers
  // and data are never kept.
  static int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    if (type != CURLINFO_TEXT) return 0;
    auto* self = static_cast<Attempt*>(user);
    const std::string_view line = Trimmed(std::string_view(data, size));
    constexpr std::string_view kUsing = "SSL connection using ";
    const std::size_t at = line.find(kUsing);
    if (at == std::string_view::npos) return 0;
    std::string_view rest = line.substr(at + kUsing.size());
    rest = rest.substr(0, rest.find(' '));
    for (const std::string_view prefix : {"TLSv", "TLS"}) {
      if (rest.substr(0, prefix.size()) == prefix) {
        self->tls_version = std::string(rest.substr(prefix.size()));
        break;
      }
    }
    return 0;
  }

  [[nodiscard]] std::string ErrorText() const {
    // libcurl may quote a proxy or URL it cannot parse whole, credentials
    // and all.
    if (errbuf[0] != '\0') return WithoutCredentials(Trimmed(errbuf.data()), EnvironmentProxyCredentials());
    return result ? curl_easy_strerror(*result) : "no result";
  }
};

Status SetUp(Attempt& a, const std::string& url, const std::string& proxy, bool https,
             const TraceOptions& options, Clock::time_point deadline) {
  CURL* h = a.easy.get();
  if (h == nullptr) return Error{"curl_easy_init failed"};
  if (auto set = SetCommonOptions(h, url, a.errbuf.data(), options.ca_file); !set) return set;
  const long left = static_cast<long>(Left(deadline).count());
  const Status steps[] = {
      SetRequired(h, CURLOPT_PROXY, "CURLOPT_PROXY", proxy.c_str()),
      SetRequired(h, CURLOPT_NOPROXY, "CURLOPT_NOPROXY", ""),
      SetRequired(h, CURLOPT_HTTPPROXYTUNNEL, "CURLOPT_HTTPPROXYTUNNEL", !proxy.empty() && https ? 1L : 0L),
      SetRequired(h, CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", left),
      SetRequired(h, CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS",
                  std::min(left, static_cast<long>(ConnectLimit().count()))),
  };
  for (const auto& step : steps) {
    if (!step) return step;
  }
  // Without certificate information (a TLS library that does not give it)
  // the TLS stage says so; it is no reason to stop.
  curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
  // A lookup still running when the transfer ends is left behind, not waited
  // for (older libcurl lacks the option and waits; the limit still holds for
  // the transfer).
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Attempt::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Attempt::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's Date is not the server's
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Attempt::OnDebug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &a);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  if (a.unverified) {
    // Reads the certificate that was presented and the server's Date: a
    // HEAD of the server's root (the caller passes it), without cookies or
    // credentials, so verification may be off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  return Ok{};
}

// Microseconds of one of libcurl's timings, 0 when unknown.
long long Micros(CURL* h, CURLINFO what) {
  curl_off_t value = 0;
  return curl_easy_getinfo(h, what, &value) == CURLE_OK ? static_cast<long long>(value) : 0;
}

long long Ms(long long micros) { return (micros + 500) / 1000; }

std::string InfoText(CURL* h, CURLINFO what) {
  char* text = nullptr;
  if (curl_easy_getinfo(h, what, &text) != CURLE_OK || text == nullptr) return {};
  return text;
}

// The readable name inside a distinguished name: its CN, else its O, else
// the whole text. Both "CN = x, O = y" and "CN=x/O=y" forms are read.
std::string NameOf(const std::string& dn) {
  for (const std::string_view key : {"CN", "O"}) {
    std::size_t at = 0;
    while ((at = dn.find(key, at)) != std::string::npos) {
      const bool starts = at == 0 || dn[at - 1] == ' ' || dn[at - 1] == ',' || dn[at - 1] == '/';
      std::size_t eq = at + key.size();
      while (eq < dn.size() && dn[eq] == ' ') ++eq;
      if (starts && eq < dn.size() && dn[eq] == '=') {
        std::size_t from = eq + 1;
        while (from < dn.size() && dn[from] == ' ') ++from;
        std::size_t to = from;
        while (to < dn.size() && dn[to] != ',' && dn[to] != '/' && dn[to] != '\n') ++to;
        return std::string(Trimmed(std::string_view(dn).substr(from, to - from)));
      }
      at += key.size();
    }
  }
  return dn;
}

// The server certificate's facts from libcurl's certificate information;
// false when it gave none.
bool ReadCertificate(CURL* h, HostTrace& trace) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr || info->num_of_certs < 1)
    return false;
  std::string common_name;
  for (const curl_slist* item = info->certinfo[0]; item != nullptr; item = item->next) {
    const std::string_view entry(item->data);
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = entry.substr(0, colon);
    const std::string value(Trimmed(entry.substr(colon + 1)));
    if (key == "Subject") trace.subject = NameOf(value);
    if (key == "Issuer") trace.issuer = NameOf(value);
    if (key == "Start date") trace.not_before = value;
    if (key == "Expire date") trace.not_after = value;
    if (key == "X509v3 Subject Alternative Name") {
      // "DNS:a.example, DNS:*.b.example, IP Address:127.0.0.1"
      for (const std::string_view kind : {"DNS:", "IP Address:"}) {
        std::size_t at = 0;
        while ((at = value.find(kind, at)) != std::string::npos) {
          at += kind.size();
          const std::size_t end = value.find_first_of(", ", at);
          trace.cert_names.push_back(
              value.substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
      }
    }
  }
  if (trace.cert_names.empty() && !trace.subject.empty()) trace.cert_names.push_back(trace.subject);
  if (auto from = ParseCertDate(trace.not_before)) trace.cert_not_before = *from;
  if (auto to = ParseCertDate(trace.not_after)) trace.cert_not_after = *to;
  return !trace.issuer.empty() || !trace.subject.empty();
}

bool TimedOut(CURLcode rc) { return rc == CURLE_OPERATION_TIMEDOUT; }

// The stages of one trace from its transfer (and the unverified handshake
// when there was one).
void ReadStages(HostTrace& t, Attempt& main, Attempt* unverified, long long limit_ms, bool any_status) {
  CURL* h = main.easy.get();
  const CURLcode rc = main.result.value_or(CURLE_OPERATION_TIMEDOUT);
  const bool limit_hit = !main.result.has_value();
  const std::string error = limit_hit ? fmt::format("no answer within {} ms", limit_ms) : main.ErrorText();
  const long long lookup = Micros(h, CURLINFO_NAMELOOKUP_TIME_T);
  const long long connect = Micros(h, CURLINFO_CONNECT_TIME_T);
  const long long tls = Micros(h, CURLINFO_APPCONNECT_TIME_T);
  const long long first_byte = Micros(h, CURLINFO_STARTTRANSFER_TIME_T);
  const std::string ip = InfoText(h, CURLINFO_PRIMARY_IP);
  long port = 0;
  curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port);
  long connect_code = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  t.proxy_status = static_cast<int>(connect_code);
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  const bool proxied = !t.proxy.empty();

  // Name lookup (of the proxy's name when there is one: the proxy looks up
  // the server's).
  const bool resolved = lookup > 0 || !ip.empty() || connect > 0;
  if (rc == CURLE_COULDNT_RESOLVE_HOST) {
    t.lookup = {StageState::Failed, Ms(lookup), error};
    return;
  }
  if (rc == CURLE_COULDNT_RESOLVE_PROXY) {
    t.lookup = {StageState::Passed, 0, {}};
    t.proxy_stage = {StageState::Failed, 0, error};
    return;
  }
  if (!resolved) {
    t.lookup = {TimedOut(rc) ? StageState::Failed : StageState::Unknown, Ms(lookup), error};
    if (TimedOut(rc)) t.failure = FailureKind::TimedOut;
    return;
  }
  t.lookup = {StageState::Passed, Ms(lookup), {}};

  // Connect, to the proxy when there is one.
  if (!ip.empty()) {
    t.connected_to =
        ip.find(':') != std::string::npos ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
  } else if (proxied) {
    t.connected_to = t.proxy;
  } else if (!t.addresses.empty()) {
    const std::string& first = t.addresses.front();
    t.connected_to = first.find(':') != std::string::npos ? fmt::format("[{}]:{}", first, t.port)
                                                          : fmt::format("{}:{}", first, t.port);
  }
  // libcurl gives the connect time only once every filter of the connection
  // (the proxy's tunnel, TLS) is done; the peer's address is known as soon as
  // the socket is connected.
  if (connect == 0 && ip.empty()) {
    std::string reason = error;
    if (rc == CURLE_COULDNT_CONNECT && os_errno != 0) {
      reason = platform::SocketErrorText(os_errno);
      const auto kind = platform::ClassifySocketError(os_errno);
      if (kind == platform::SocketFailure::Refused) t.failure = FailureKind::Refused;
      if (kind == platform::SocketFailure::TimedOut) t.failure = FailureKind::TimedOut;
    } else if (TimedOut(rc)) {
      t.failure = FailureKind::TimedOut;
    }
    t.connect = {StageState::Failed, 0, reason};
    if (proxied) t.proxy_stage = {StageState::Failed, 0, "the proxy cannot be reached: " + reason};
    return;
  }
  t.connect = {StageState::Passed, connect > 0 ? Ms(connect - lookup) : -1, {}};

  // The proxy's tunnel.
  long long before_tls = connect;
  if (proxied) {
    if (t.https && (connect_code < 200 || connect_code > 299)) {
      t.failure = connect_code != 0 ? FailureKind::ProxyRefused : FailureKind::Other;
      t.proxy_stage = {StageState::Failed, 0,
                       connect_code != 0 ? fmt::format("CONNECT answered {}", connect_code) : error};
      return;
    }
    t.proxy_stage = {StageState::Passed, 0, {}};
  }

  // TLS.
  if (t.https) {
    t.tls_version = main.tls_version;
    if (tls == 0) {
      t.tls = {StageState::Failed, 0, error};
      if (rc == CURLE_PEER_FAILED_VERIFICATION) t.failure = FailureKind::Untrusted;
      if (TimedOut(rc)) t.failure = FailureKind::TimedOut;
      if (unverified != nullptr && unverified->result == CURLE_OK) {
        if (t.tls_version.empty()) t.tls_version = unverified->tls_version;
        if (!ReadCertificate(unverified->easy.get(), t)) t.issuer.clear();  // stays unknown; the text says so
      }
      return;
    }
    t.verified = true;
    t.tls = {StageState::Passed, Ms(tls - connect), {}};
    ReadCertificate(h, t);
    before_tls = tls;
  }

  // HTTP.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.status = status;
  const bool answered = status != 0 && (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && main.body_capped));
  if (!answered) {
    if (TimedOut(rc)) t.failure = FailureKind::TimedOut;
    t.http = {StageState::Failed, first_byte > 0 ? Ms(first_byte - before_tls) : 0, error};
    return;
  }
  const bool bad = status >= 400 && !any_status;
  t.http = {bad ? StageState::Failed : StageState::Passed, Ms(first_byte - before_tls),
            bad ? fmt::format("HTTP {}", status) : std::string()};
}

// The host, port, scheme and proxy of `target`, and the hosts-file lines
// naming the host; false (with the lookup stage unknown) when the URL cannot
// be read. `proxy` receives the proxy URL the route uses, empty for none.
bool Describe(const TraceTarget& target, const TraceOptions& options, HostTrace& t, std::string& proxy) {
  const auto parts = ParseUrl(target.url, 0);
  if (!parts || parts->host.empty()) {
    t.host = target.url;
    t.lookup = {StageState::Unknown, 0, "the URL cannot be read"};
    return false;
  }
  t.host = parts->host;
  t.port = parts->port;
  t.https = parts->scheme == "https";
  switch (target.route.kind) {
    case TraceRoute::Kind::Direct:
      break;
    case TraceRoute::Kind::Proxy:
      proxy = target.route.proxy_url;
      break;
    case TraceRoute::Kind::Environment:
      proxy = EnvironmentProxy(*parts);
      break;
  }
  if (!proxy.empty()) t.proxy = ProxyHostPort(proxy);
  if (!options.hosts_file.empty()) {
    if (auto lines = ReadHostsLinesNaming(options.hosts_file, {t.host}))
      t.hosts_lines = std::move(lines).value();
  }
  return true;
}

}  // namespace

const Stage* HostTrace::FirstProblem() const {
  for (const Stage* s : {&lookup, &connect, &proxy_stage, &tls, &http}) {
    if (s->state == StageState::Failed || s->state == StageState::Unknown) return s;
  }
  return nullptr;
}

std::string SiteRoot(const std::string& url) {
  const CurlUrl parsed;
  if (parsed.get() == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return url;
  curl_url_set(parsed.get(), CURLUPART_PATH, "/", 0);
  curl_url_set(parsed.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return url;
  std::string root(text);
  curl_free(text);
  return root;
}

bool SameTarget(const TraceTarget& a, const TraceTarget& b) {
  return a.url == b.url && a.route.kind == b.route.kind && a.route.proxy_url == b.route.proxy_url &&
         a.any_status == b.any_status;
}

TraceRoute TraceRouteOf(const Route& route) {
  if (!route.IsProxy) return {};
  return {TraceRoute::Kind::Proxy, route.ProxyUrl};
}

TraceOptions DefaultTraceOptions(const std::string& ca_file) {
  TraceOptions options;
  options.ca_file = ca_file;
  options.hosts_file = platform::HostsFilePath();
  return options;
}

std::vector<HostTrace> TraceHosts(const std::vector<TraceTarget>& targets, const TraceOptions& options) {
  EnsureCurlGlobal();
  const auto started = Clock::now();
  const auto deadline = started + options.limit;
  auto resolve = options.resolve ? options.resolve
                                 : [](const std::string& host) { return platform::LookUpAddresses(host); };

  std::vector<HostTrace> traces(targets.size());
  std::vector<std::string> proxies(targets.size());
  std::vector<std::optional<AddressLookup>> lookups(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (Describe(targets[i], options, traces[i], proxies[i])) lookups[i].emplace(traces[i].host, resolve);
  }

  // Every transfer on one multi handle; a failed verification adds the
  // handshake that reads the certificate.
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) {
    for (auto& t : traces) t.lookup = {StageState::Unknown, 0, "curl_multi_init failed"};
    return traces;
  }
  const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi_owner(multi, &curl_multi_cleanup);
  std::vector<std::unique_ptr<Attempt>> attempts;
  std::vector<Attempt*> main(targets.size(), nullptr), unverified(targets.size(), nullptr);
  const auto start = [&](std::size_t i, bool second) {
    auto a = std::make_unique<Attempt>();
    a->target = i;
    a->unverified = second;
    const std::string url = second ? SiteRoot(targets[i].url) : targets[i].url;
    if (auto set = SetUp(*a, url, proxies[i], traces[i].https, options, deadline); !set) {
      if (!second) traces[i].lookup = {StageState::Unknown, 0, set.error().text};
      return;
    }
    curl_easy_setopt(a->easy.get(), CURLOPT_PRIVATE, a.get());
    if (curl_multi_add_handle(multi, a->easy.get()) != CURLM_OK) return;
    (second ? unverified : main)[i] = a.get();
    attempts.push_back(std::move(a));
  };
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (traces[i].lookup.state == StageState::NotReached) start(i, false);
  }

  int running = 0;
  while (Clock::now() < deadline) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Attempt* a = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &a);
      if (a == nullptr) continue;
      a->result = msg->data.result;
      if (!a->unverified && a->result == CURLE_PEER_FAILED_VERIFICATION) start(a->target, true);
    }
    const bool waiting =
        std::any_of(attempts.begin(), attempts.end(), [](const auto& a) { return !a->result; });
    if (!waiting) break;
    const auto wait = std::min<long long>(Left(deadline).count(), 100);
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
  }

  for (std::size_t i = 0; i < targets.size(); ++i) {
    HostTrace& t = traces[i];
    if (lookups[i]) {
      if (auto got = lookups[i]->Wait(deadline)) {
        if (got->ok()) {
          t.addresses = got->value();
        } else {
          t.addresses_unknown = got->error().text;
        }
      } else {
        t.addresses_unknown = fmt::format("the resolver gave no answer within {} ms", options.limit.count());
      }
    }
    if (main[i] != nullptr)
      ReadStages(t, *main[i], unverified[i], options.limit.count(), targets[i].any_status);
    t.local_time = LocalSeconds();
    for (const Attempt* a : {main[i], unverified[i]}) {
      if (a == nullptr || a->date.empty()) continue;
      if (const auto when = ParseHttpDate(a->date)) {
        t.server_date = a->date;
        t.server_time = *when;
        NoteServerDate(a == main[i] ? targets[i].url : SiteRoot(targets[i].url), a->date);
        break;
      }
    }
    // The system resolver's own words say more than libcurl's.
    if (t.lookup.state == StageState::Failed && t.addresses.empty() && !t.addresses_unknown.empty() &&
        t.proxy.empty())
      t.lookup.reason = t.addresses_unknown;
  }
  for (const auto& a : attempts) curl_multi_remove_handle(multi, a->easy.get());
  return traces;
}

HostTrace TraceFromEvidence(const TraceTarget& target, const StepEvidence& evidence,
                            const TraceOptions& options) {
  HostTrace t;
  std::string proxy;
  if (!Describe(target, options, t, proxy)) return t;
  const bool proxied = !t.proxy.empty();
  const std::string& why = evidence.error;
  if (evidence.stop == StepEvidence::Stop::Lookup) {
    if (evidence.timed_out) t.failure = FailureKind::TimedOut;
    if (evidence.proxy_lookup || (proxied && evidence.timed_out)) {
      t.lookup = {StageState::Passed, 0, {}};
      t.proxy_stage = {StageState::Failed, 0, why};
    } else {
      t.lookup = {StageState::Failed, evidence.lookup_ms, why};
    }
    t.addresses_unknown = "not asked again: the step's own lookup failed";
    return t;
  }
  t.lookup = {StageState::Passed, evidence.lookup_ms, {}};
  // An address in the URL is its own lookup; a name is not looked up again.
  if (IsAddressLiteral(t.host)) {
    t.addresses = {t.host};
  } else {
    t.addresses_unknown = "not asked again: taken from the step";
  }
  t.connected_to = !evidence.address.empty() ? evidence.address
                   : proxied                 ? t.proxy
                                             : HostPort(t.host, t.port);
  std::string reason = why;
  if (!evidence.timed_out && evidence.os_errno != 0) {
    reason = platform::SocketErrorText(evidence.os_errno);
    const auto kind = platform::ClassifySocketError(evidence.os_errno);
    if (kind == platform::SocketFailure::Refused) t.failure = FailureKind::Refused;
    if (kind == platform::SocketFailure::TimedOut) t.failure = FailureKind::TimedOut;
  }
  if (evidence.timed_out) t.failure = FailureKind::TimedOut;
  t.connect = {StageState::Failed, std::max(0LL, evidence.elapsed_ms - evidence.lookup_ms), reason};
  if (proxied) t.proxy_stage = {StageState::Failed, 0, "the proxy cannot be reached: " + reason};
  return t;
}

HostTrace TraceHost(const TraceTarget& target, const TraceOptions& options) {
  return TraceHosts({target}, options).front();
}

}  // namespace pelmo::net
