// The connection trace after a check step that failed: one trace of the
// step's host, one Info line in the tool log, and the sentence for the
// failed row's hint.
#pragma once

#include <string>
#include <vector>

#include "app/core/services.hpp"
#include "net/trace.hpp"

namespace pelmo::app {

// Traces the host of `url`, reached by `route` as the step reached it, and
// writes the trace's line to the tool log (after the step's own lines, so
// call it last). Gives the sentence that says which stage failed and why,
// in the interface's language; empty when the services trace nothing.
// When `kept` is not null, the trace is appended to it (for the diagnosis).
std::string TraceFailedStep(const Services& env, const net::TraceTarget& target,
                            std::vector<net::HostTrace>* kept = nullptr);
inline std::string TraceFailedStep(const Services& env, const std::string& url, const net::TraceRoute& route,
                                   std::vector<net::HostTrace>* kept = nullptr) {
  return TraceFailedStep(env, net::TraceTarget{url, route}, kept);
}

}  // namespace pelmo::app
