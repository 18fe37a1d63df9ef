// The HTTP GET probe: fetches one URL and reports what happened as a
// ResponseInfo. It never fails to its caller; every outcome, an unexpected
// internal failure included, ends in a record.
#pragma once

#include <string>

#include "common/any_value.hpp"
#include "net/response_info.hpp"

namespace pelmo::net {

struct NetFacilities;

// GET `urls` with the query parameters `par` and extra headers `headers`,
// using the process-wide settings and cookie jar of `net`. Blocks until the
// exchange has ended (at most TimeToOut).
ResponseInfo GET(NetFacilities& net, const std::string& urls, const AnyMap& par, const AnyMap& headers);

}  // namespace pelmo::net
