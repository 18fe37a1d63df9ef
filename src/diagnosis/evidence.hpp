// What the automatic check learned that the diagnosis reads: the traces of
// the product hosts whose steps failed, the servers' Date headers, the local
// clock, and the fate of the report. Plain data, filled by the check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/server_dates.hpp"
#include "net/trace.hpp"

namespace pelmo::diagnosis {

struct ReportFacts {
  bool sent = false;       // a report was sent in this check
  bool delivered = false;  // the backend took it (HTTP 200)
  int status = 0;          // its HTTP status; 0 when no answer came
  std::string host;        // the backend's host
};

struct Evidence {
  std::vector<net::HostTrace> traces;         // one per traced product host
  std::vector<net::ServerDate> server_dates;  // every Date the check's answers carried
  std::int64_t now = 0;                       // the local clock, seconds since 1970 UTC
  ReportFacts report;
  bool pages_answer = false;  // a product page answered 200 (by name or by address)
};

}  // namespace pelmo::diagnosis
