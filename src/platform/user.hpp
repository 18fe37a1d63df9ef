// The account that runs the process.
#pragma once

#include <optional>
#include <string>

namespace pelmo::platform {

// The profile (home) folder of the account that runs the process, exactly as
// the system reports it; nullopt when the account cannot be looked up.
// POSIX: $HOME when set, else the password database.
std::optional<std::string> UserHomeDir();

}  // namespace pelmo::platform
