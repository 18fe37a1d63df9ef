#include "app/checks/connection_trace.hpp"

#include "net/trace_text.hpp"

namespace pelmo::app {

std::string TraceFailedStep(const Services& env, const net::TraceTarget& target,
                            std::vector<net::HostTrace>* kept) {
  if (!env.Trace) return {};
  const net::HostTrace trace = env.Trace(target);
  const auto language =
      env.texts != nullptr && env.texts->chinese ? net::TraceLanguage::Chinese : net::TraceLanguage::English;
  if (env.log != nullptr) env.log->Info.Print(net::TraceLine(trace, language));
  std::string reason = net::TraceReason(trace, language);
  if (kept != nullptr) kept->push_back(trace);
  return reason;
}

}  // namespace pelmo::app
