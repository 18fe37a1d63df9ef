// The check report: uploads the check record to the production backend's
// client-error API and notes the outcome on the tool log.
#pragma once

#include <string>

#include "app/core/services.hpp"

namespace pelmo::app {

// Sends the check record as "error_info" (class and support-log lines as
// every backend call), then writes one tool-log line: the result on status
// 200, otherwise the failure with the status. Shows nothing to the user.
// A report that got no reply or found the backend in trouble is then kept in
// the outbox as it was sent; one that got status 200 asks the window's
// sender for a pass over the kept ones.
void CheckApi(const Services& env);

// The URL every report goes to with `settings`.
std::string ReportUrl(const Settings& settings);

}  // namespace pelmo::app
