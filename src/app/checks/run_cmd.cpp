/*
 * Runs a command through the platform layer and trims the output, passing a failure on untouched.
 */
#include "app/checks/run_cmd.hpp"

#include "platform/system_facilities.hpp"

namespace pelmo::app {

std::string TrimSpace(const std::string& text) {
  constexpr const char* kSpace = " \t\n\v\f\r";
  auto first = text.find_first_not_of(kSpace);
  // Empty or all-blank text has no first character to keep.
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  // `last` is inclusive, hence the + 1: " ab\n" has first 1 and last 2, which gives length 2.
  return text.substr(first, last - first + 1);
}

Result<std::string> RunCmd(platform::SystemFacilities& os, const std::string& execName,
                           const std::vector<std::string>& arg) {
  auto out = os.commands().Run(execName, arg);
  if (!out) return out.error();
  return TrimSpace(out.value());
}

}  // namespace pelmo::app
