#include "outbox/send.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "net/curl_handles.hpp"
#include "net/request.hpp"
#include "net/route.hpp"

namespace pelmo::outbox {
namespace {

// The headers a report's first try names (the transport's content type and
// the backend call's own).
constexpr std::array<std::string_view, 5> kReportHeaders = {"Accept-Encoding", "Accept-Language",
                                                            "Content-Type", "Referer", "User-Agent"};

bool PrintableLine(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

// Letters, digits, "-", "_", ".", "~", "+", "%", "=" and "&": what the form
// encoding writes.
bool FormBytes(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.~+%=&").find(c) != std::string_view::npos;
  });
}

}  // namespace

Status CheckSendable(const Report& report, const std::string& report_url) {
  if (report.url != report_url) return Error{fmt::format("URL {} is not the report URL", report.url)};
  for (const auto& [name, value] : report.headers) {
    if (std::find(kReportHeaders.begin(), kReportHeaders.end(), name) == kReportHeaders.end() ||
        !PrintableLine(value)) {
      return Error{fmt::format("header {} is not a report header", name)};
    }
  }
  if (!FormBytes(report.body)) return Error{"the body is not a form body"};
  return Ok{};
}

SendOutcome SendAgain(const Report& report, const std::string& ca_file, std::chrono::milliseconds limit,
                      net::TransferStop& stop) {
  SendOutcome out;
  const net::CurlEasy easy;
  if (easy.get() == nullptr) {
    out.why = "cannot create a curl handle";
    return out;
  }
  net::Request request(easy.get());
  std::map<std::string, std::string> headers = report.headers;
  headers[std::string(kFirstTryHeader)] = Rfc3339(report.first_try);
  // As the first try: no "Expect: 100-continue", no default "Accept", HTTP/1.1,
  // the body as a POST, the named Accept-Encoding byte for byte; straight to
  // the server, no proxy from the environment.
  net::Route route;
  route.TimeToOut = limit;
  route.CaFile = ca_file;
  const auto encoding = headers.find("Accept-Encoding");
  const std::string accept_encoding = encoding != headers.end() ? encoding->second : "gzip";
  Status set = request.Begin(report.url, ca_file);
  if (set) set = request.SetHeaders(headers, {"Expect:", "Accept:"});
  if (set)
    set = net::SetRequired(easy.get(), CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING",
                           accept_encoding.c_str());
  if (set) set = request.SetRoute(route, report.url.starts_with("https:"));
  if (!set) {
    out.why = set.error().text;
    return out;
  }
  curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(report.body.size()));
  curl_easy_setopt(easy.get(), CURLOPT_COPYPOSTFIELDS, report.body.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  request.CollectBody();  // read and dropped: only the status decides

  const CURLcode rc = net::PerformStoppable(easy.get(), stop);
  if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stopped()) {
    out.stopped = true;
    return out;
  }
  // As for the first try, a reply counts once a final answer's headers are
  // in, even when its body then fails.
  out.status = request.status();
  if (rc != CURLE_OK && (out.status == 0 || rc == CURLE_TOO_MANY_REDIRECTS)) {
    out.status = 0;
    out.why = request.CurlText(rc);
  }
  return out;
}

}  // namespace pelmo::outbox
