#include "app/checks/download.hpp"

#include "app/checks/progress_meter.hpp"
#include "net/net_facilities.hpp"

namespace pelmo::app {

Result<std::string> downloadFile(const Services& env, const std::string& url, const std::string& filename,
                                 DownloadProgress* progress, std::optional<net::StepEvidence>* stopped) {
  if (progress == nullptr) return env.net->download.Download(url, env.home, filename, {}, stopped);
  ProgressMeter meter(progress);  // ends the handle's bar on every way out
  auto saved = env.net->download.Download(
      url, env.home, filename,
      [&meter](std::uint64_t bytes, std::int64_t total) { meter.Seen(bytes, total); }, stopped);
  meter.Finish();
  return saved;
}

}  // namespace pelmo::app
