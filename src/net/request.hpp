// The skeleton every HTTP request of the tool follows on one easy handle:
// the shared options (URL, protocols, redirects, certificate checks), the
// header list, the route, the answer-header tracking, perform, and the final
// answer's status. Each verb adds its own options and callbacks in between.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "common/result.hpp"
#include "net/answer_headers.hpp"
#include "net/curl_handles.hpp"
#include "net/route.hpp"
#include "net/step_evidence.hpp"

namespace pelmo::net {

class Request {
 public:
  // Told every header line as curl delivers it, and whether that line
  // completed the final answer's headers; returning false ends the transfer.
  using HeaderHook = std::function<bool(std::string_view line, bool final_complete)>;

  // Works on `easy`, which the caller owns (a fresh or reset handle).
  explicit Request(CURL* easy) : easy_(easy) {}
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // The options every request shares (SetCommonOptions); the error says
  // which one libcurl refused.
  [[nodiscard]] Status Begin(const std::string& url, const std::string& ca_file);
  // Sends exactly `values` ("Name: value", or "Name;" for an empty value),
  // then the `raw` lines as they are. Names and values are checked by the
  // caller.
  [[nodiscard]] Status SetHeaders(const std::map<std::string, std::string>& values,
                                  std::initializer_list<std::string_view> raw = {});
  // The route's time limit, and its proxy or none at all; only the server's
  // answers reach the header tracking, never a proxy's reply to CONNECT.
  [[nodiscard]] Status SetRoute(const Route& route, bool https);
  // No proxy of the request's own: curl takes http_proxy, https_proxy,
  // HTTPS_PROXY, all_proxy and no_proxy from the environment. As on a set
  // route, a proxy's reply to CONNECT never reaches the header tracking.
  [[nodiscard]] Status TakeRouteFromEnvironment();
  // Collects the decoded body, up to kMaxBody; past it the transfer ends.
  void CollectBody();
  // Feeds the answer tracking, then tells `hook`.
  void OnHeaderLine(HeaderHook hook) { header_hook_ = std::move(hook); }

  CURLcode Perform();

  [[nodiscard]] CURL* handle() const { return easy_; }
  [[nodiscard]] const AnswerHeaders& answer() const { return answer_; }
  // The final answer's status; 0 when none came.
  [[nodiscard]] int status() const { return answer_.final_seen() ? answer_.status() : 0; }
  // curl's words for a failed perform: its error buffer, or the code's
  // text, without credentials (the route's proxy credentials and any
  // userinfo of a URL libcurl quotes).
  [[nodiscard]] std::string CurlText(CURLcode rc) const;
  // What the last Perform, which ended with `rc`, learnt when it stopped at
  // the name lookup or before a connection was established; nullopt when it
  // got further (a proxy's tunnel, TLS, HTTP) or did not fail.
  [[nodiscard]] std::optional<StepEvidence> StoppedBefore(CURLcode rc) const;
  [[nodiscard]] std::string& body() { return body_; }
  [[nodiscard]] bool body_capped() const { return body_capped_; }

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);

  CURL* easy_;
  std::string url_;  // as begun: names the host of a Date it notes
  std::array<char, CURL_ERROR_SIZE> errbuf_{};
  std::vector<std::string> proxy_secrets_;  // the credentials of the route's proxy
  CurlSlist header_list_;
  AnswerHeaders answer_;
  HeaderHook header_hook_;
  std::string body_;
  bool body_capped_ = false;
  std::chrono::steady_clock::duration performed_{};  // how long the last Perform took
};

}  // namespace pelmo::net
