// The installer download: the process's default HTTP client and the
// download of one URL into a file, streamed (memory stays flat whatever the
// size of the body).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "net/curl_handles.hpp"
#include "net/step_evidence.hpp"

namespace pelmo::net {

// The default client: one for the process, shared by every download. It has
// no overall time limit and no cookie jar, follows up to 10 redirects and
// takes its proxy from the conventional environment variables. A transfer
// that stalls without closing is bounded by the low-speed rule below.
// Told how far the body of the accepted answer has been saved: the bytes
// written to the file so far and the announced length (-1 when none). Called
// on the downloading thread after every piece written and, while nothing
// arrives, about once a second; never before the file is open.
using DownloadProgressFn = std::function<void(std::uint64_t saved, std::int64_t total)>;

class DownloadClient {
 public:
  // Connecting is bounded by the connect limit every request shares.
  std::string ca_file;                      // trusted CA bundle when set
  long low_speed_bytes = 1;                 // abort when fewer bytes per second ...
  std::chrono::seconds low_speed_time{60};  // ... arrive for this long

  // Downloads `url` into `folder`/`filename`; returns the cleaned path or the
  // error text of the download check. `progress`, when set, follows the body.
  // `stopped`, when given, receives what the request learnt when it stopped
  // at the name lookup or before it was connected (nullopt otherwise).
  Result<std::string> Download(const std::string& url, const std::string& folder, const std::string& filename,
                               const DownloadProgressFn& progress = {},
                               std::optional<StepEvidence>* stopped = nullptr);

 private:
  std::mutex mutex_;  // one transfer at a time on the shared handle
  CurlEasy easy_;     // kept between calls so connections can be reused
};

}  // namespace pelmo::net
