// The running program: its folder and its environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmo::platform {

// The folder that holds the program file; nullopt when it cannot be found.
std::optional<std::string> ProgramFolder();

// Sets an environment variable of this process.
void SetEnv(const std::string& name, const std::string& value);

// The folders whose font files the interface font choice walks, in order:
// the system font folder, then the per-user one. On Windows these are
// %windir%\Fonts and %localappdata%\Microsoft\Windows\Fonts; elsewhere the
// same variables are honoured when set, and the usual font folders otherwise.
std::vector<std::string> FontFolders();

}  // namespace pelmo::platform
