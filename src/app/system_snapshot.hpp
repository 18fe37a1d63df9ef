// The machine snapshot stored under "system" by the automatic check.
#pragma once

#include "app/check_record.hpp"
#include "app/services.hpp"

namespace pelmo::app {

// PLACEHOLDER until the platform work lands. A new snapshot map on each call.
Snapshot SystemInfo(const Services& env);

}  // namespace pelmo::app
