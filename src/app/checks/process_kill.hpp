// Ending the product's running processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/services.hpp"

namespace pelmo::app {

// The tool's own executable name; a process whose name contains it is spared.
inline constexpr const char* kToolProcessName = "Pelmo日志工具";
// The second product name whose processes are ended.
inline constexpr const char* kFontServiceName = "VeltraFont";

// Ends every process whose name equals or contains `name` or contains
// "VeltraFont", sparing the tool (by name, and the calling process always,
// whatever its name). Walks the ids in ascending order and returns the last
// match that PidKill confirmed through its handle (the highest such id), or
// nullopt: a listed process that is gone, now another program's or cannot
// be opened is not counted. Writes one tool-log line.
std::optional<std::int32_t> GetPid(const Services& env, const std::string& name);

// Whether a process named `proc_name` is one the search for `name` ends:
// equal to `name`; else, unless it names the tool, containing `name` or
// "VeltraFont". Byte-exact and case-sensitive; an empty name matches nothing.
bool IsProductProcess(const std::string& proc_name, const std::string& name);

// Opens the process `pid`, reads its name through the opened handle and ends
// it when that name is still a product process's for `name` (the id may have
// gone to another program since the listing). True when it was opened and
// still the product's, whether or not ending it then worked.
bool PidKill(const Services& env, std::int32_t pid, const std::string& name);

}  // namespace pelmo::app
