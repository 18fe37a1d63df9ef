/*
 * Builds the tool's folder path under the user's home; the "root" fallback makes it relative.
 */
#include "app/core/user_home.hpp"

#include <fmt/format.h>

#include "platform/user.hpp"

namespace pelmo::app {

std::string GetUserHome() { return platform::UserHomeDir().value_or("root"); }

std::string HomeFolder(const std::string& user_home) {
  return fmt::format("{}/Desktop/Pelmo检测", user_home);
}

}  // namespace pelmo::app
