// The connection trace after a check step that failed: one trace of the
// step's host, one Info line in the tool log, and the sentence for the
// failed row's hint.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/core/services.hpp"
#include "net/step_evidence.hpp"
#include "net/trace.hpp"

namespace pelmo::app {

// The trace of one failed step's host. A step that stopped at the name
// lookup or the connection hands in what it learnt there, and the trace is
// made from it at once, without waiting again; otherwise the services'
// Trace runs on a thread of its own, beside whatever the caller does next.
// That thread uses only a copy of the Trace function and the target: never
// the check record, the widgets or the event task's state.
class StepTrace {
 public:
  // Nothing is traced when the services trace nothing.
  StepTrace(const Services& env, net::TraceTarget target, const std::optional<net::StepEvidence>& stopped);
  StepTrace(StepTrace&&) = default;
  StepTrace& operator=(StepTrace&&) = default;
  ~StepTrace();

  // Waits for the trace, writes its line to the tool log (so call it when
  // the line may come: after the step's own lines) and gives the sentence
  // that says which stage failed and why, in the interface's language; empty
  // when nothing was traced. Called once, on the caller's thread; within an
  // automatic check the trace is noted in the services' list of its traces.
  // When `kept` is not null, the trace is appended to it (for the diagnosis).
  std::string Join(std::vector<net::HostTrace>* kept = nullptr);

 private:
  const Services* env_;
  net::TraceTarget target_;
  std::optional<net::HostTrace> ready_;
  std::future<net::HostTrace> running_;
};

// Traces the host of `target` as the step reached it and joins at once
// (see StepTrace).
std::string TraceFailedStep(const Services& env, const net::TraceTarget& target,
                            const std::optional<net::StepEvidence>& stopped = std::nullopt);
inline std::string TraceFailedStep(const Services& env, const std::string& url, const net::TraceRoute& route,
                                   const std::optional<net::StepEvidence>& stopped = std::nullopt) {
  return TraceFailedStep(env, net::TraceTarget{url, route}, stopped);
}

}  // namespace pelmo::app
