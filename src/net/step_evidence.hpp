// What a request that failed before it was connected already knows about its
// failure: the trace of its host takes this instead of waiting again.
#pragma once

#include <string>

namespace pelmo::net {

struct StepEvidence {
  enum class Stop {
    Lookup,   // the name (of the server, or of the proxy) could not be looked up
    Connect,  // no connection was established (to the server, or to the proxy)
  };
  Stop stop = Stop::Connect;
  bool proxy_lookup = false;  // with Lookup: it was the proxy's name that failed
  bool timed_out = false;     // the connect limit ended it
  std::string error;          // libcurl's words for the failure
  std::string address;        // ADDRESS:PORT of the socket, empty when libcurl did not tell
  long os_errno = 0;          // the system's error number of the connect, 0 when none
  long long lookup_ms = 0;    // how long the name lookup took
  long long elapsed_ms = 0;   // from the start of the request to its failure
};

}  // namespace pelmo::net
