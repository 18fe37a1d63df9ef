// The check reports this process sent, as the support bundle tells them: when,
// what came back, and the record each one carried.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pelmo::bundle {

struct ReportOutcome {
  std::chrono::system_clock::time_point when;
  std::string url;
  std::int64_t status = 0;          // HTTP status; 0 when no reply came
  std::int64_t outcome = 0;         // the backend call's outcome class
  bool reference_answered = false;  // after a status other than 200: the reference site answered
  std::string reply;                // the reply body as received (the first 4 KiB)
  std::string record_json;          // the check record it carried
};

// The most of a reply that is kept.
inline constexpr std::size_t kKeptReply = 4096;

// Thread-safe: reports are added on the event task and read by the bundle.
class ReportHistory {
 public:
  void Add(ReportOutcome outcome);
  [[nodiscard]] std::vector<ReportOutcome> All() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ReportOutcome> reports_;
};

// The reports of this process.
ReportHistory& ProcessReports();

}  // namespace pelmo::bundle
