// The check report: uploads the check record to the production backend's
// client-error API and notes the outcome on the tool log.
#pragma once

#include "app/core/services.hpp"

namespace pelmo::app {

// Sends the check record as "error_info" (class and support-log lines as
// every backend call), then writes one tool-log line: the result on status
// 200, otherwise the failure with the status. Shows nothing to the user.
void CheckApi(const Services& env);

}  // namespace pelmo::app
