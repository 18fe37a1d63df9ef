#include "app/checks/connection_trace.hpp"

#include "net/trace_text.hpp"

namespace pelmo::app {

StepTrace::StepTrace(const Services& env, net::TraceTarget target,
                     const std::optional<net::StepEvidence>& stopped)
    : env_(&env), target_(std::move(target)) {
  if (!env.Trace) return;
  if (stopped) {
    ready_ = net::TraceFromEvidence(target_, *stopped, net::DefaultTraceOptions(env.settings.CaFile));
    return;
  }
  running_ = std::async(std::launch::async, [trace = env.Trace, target = target_] { return trace(target); });
}

StepTrace::~StepTrace() {
  // A trace never joined still ends within its own limit; its line is lost.
  if (running_.valid()) running_.wait();
}

std::string StepTrace::Join(std::vector<net::HostTrace>* kept) {
  if (running_.valid()) ready_ = running_.get();
  if (!ready_) return {};
  const net::HostTrace& trace = *ready_;
  const auto language = env_->texts != nullptr && env_->texts->chinese ? net::TraceLanguage::Chinese
                                                                       : net::TraceLanguage::English;
  if (env_->log != nullptr) env_->log->Info.Print(net::TraceLine(trace, language));
  if (env_->check_traces && env_->check_reports && env_->check_reports->in_check)
    env_->check_traces->push_back({target_, trace});
  std::string reason = net::TraceReason(trace, language);
  if (kept != nullptr) kept->push_back(trace);
  ready_.reset();
  return reason;
}

std::string TraceFailedStep(const Services& env, const net::TraceTarget& target,
                            const std::optional<net::StepEvidence>& stopped) {
  return StepTrace(env, target, stopped).Join();
}

}  // namespace pelmo::app
