// The interface font: the system font with Chinese glyphs, or the custom
// font file beside the program, named to the window through the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "log/logger.hpp"

namespace pelmo::app {

// The environment variable that names the interface font file; the window's
// theme reads it once when it is built.
inline constexpr const char* kFontOverrideVar = "PELMO_FONT";

// The font files under `folders`, each folder walked with its subfolders, names
// in lexical order; files ending (in lower case) in .ttf, .ttc or .otf.
std::vector<std::string> ListFontFiles(const std::vector<std::string>& folders);

// The first path containing "msyh.ttf", "simhei.ttf", "simsun.ttc" or
// "simkai.ttf" (case-sensitive, anywhere in the path).
std::optional<std::string> ChooseSystemFont(const std::vector<std::string>& files);

// The custom-font step: true when "3.ttf" exists in the working folder, in
// which case the font override names it. Logs through `log`.
bool SetFontFormat(const log::Loggers& log);

}  // namespace pelmo::app
