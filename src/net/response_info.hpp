// The result record of one GET probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "net/step_evidence.hpp"

namespace pelmo::net {

struct ResponseInfo {
  std::optional<pelmo::Error> Error;  // building the request, the exchange or reading the body
  std::int64_t StartTime = 0;         // not filled
  std::int64_t EndTime = 0;           // not filled
  std::int64_t Timecount = 0;         // whole milliseconds until the answer headers
  std::string TimecountStr;           // the same span in seconds, "%.03f"
  std::string RunTime;                // not filled
  std::chrono::nanoseconds Timesince{0};
  int StatusCode = 0;              // 0 when no answer arrived
  std::shared_ptr<void> Resopnse;  // not filled (spelt as the record has it)
  std::shared_ptr<void> Request;   // not filled
  std::string Host;                // not filled
  std::string Response;            // the body, as far as it could be read
  bool TimeOut = false;            // true only when the recovery guard caught a failure
  std::function<void()> Cancel;    // releases the request's deadline; empty when no request was built
  // Set when the exchange stopped at the name lookup or before it was
  // connected: what it learnt there (the trace of the host takes it).
  std::optional<StepEvidence> Stopped;
};

}  // namespace pelmo::net
