// The tool's command runner.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::platform {
struct SystemFacilities;
}

namespace pelmo::app {

// Runs `execName` with `arg` and waits for it. The combined standard output
// and standard error with leading and trailing white space removed, or the
// error when it could not be started or ended with a non-zero status (the
// output is then discarded).
Result<std::string> RunCmd(platform::SystemFacilities& os, const std::string& execName,
                           const std::vector<std::string>& arg);

// `text` without leading and trailing white space (blank, \t \n \v \f \r).
std::string TrimSpace(const std::string& text);

}  // namespace pelmo::app
