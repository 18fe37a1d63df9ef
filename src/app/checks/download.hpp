// The installer download of the main program, into the home folder.
#pragma once

#include <optional>
#include <string>

#include "app/core/services.hpp"
#include "app/core/widgets.hpp"
#include "common/result.hpp"
#include "net/step_evidence.hpp"

namespace pelmo::app {

// Downloads `url` through the default client into the home folder as
// `filename`; the saved path, or the error text of the download check.
// `progress`, when given, follows the body and hears the end on every path.
// `stopped`, when given, receives what the request learnt when it stopped at
// the name lookup or before it was connected.
Result<std::string> downloadFile(const Services& env, const std::string& url, const std::string& filename,
                                 DownloadProgress* progress = nullptr,
                                 std::optional<net::StepEvidence>* stopped = nullptr);

}  // namespace pelmo::app
