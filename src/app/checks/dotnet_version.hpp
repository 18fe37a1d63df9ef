// Finding the installed .NET Framework version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/services.hpp"
#include "common/result.hpp"

namespace pelmo::app {

// The .NET Framework 4 setup key (HKEY_LOCAL_MACHINE).
inline constexpr const char* kDotNetSetupKey = "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

// A decimal integer (optional sign); anything else gives 0.
std::int64_t StrToInt(const std::string& text);

// The folder scan alone: the chosen version folder name under `folder`, or
// nullopt when the folder cannot be listed or no folder gives a major number.
std::optional<std::string> ScanFrameworkFolder(const std::string& folder);

// The version: from the framework folder's names first, else from the
// registry's setup value "Version"; the error when neither gives one.
Result<std::string> getDotNetVersion(const Services& env);

}  // namespace pelmo::app
