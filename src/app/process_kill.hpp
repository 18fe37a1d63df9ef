// Ending the product's running processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/services.hpp"

namespace pelmo::app {

// The tool's own executable name; a process whose name contains it is spared.
inline constexpr const char* kToolProcessName = "Pelmo日志工具";
// The second product name whose processes are ended.
inline constexpr const char* kFontServiceName = "VeltraFont";

// Ends every process whose name equals or contains `name` or contains
// "VeltraFont", sparing the tool (by name, and the calling process always,
// whatever its name). Walks the ids in ascending order and returns the last
// match (the highest id), or nullopt. Writes one tool-log line.
std::optional<std::int32_t> GetPid(const Services& env, const std::string& name);

// Opens and ends the process `pid`. True when it could be opened, whether or
// not ending it then worked.
bool PidKill(const Services& env, std::int32_t pid);

}  // namespace pelmo::app
