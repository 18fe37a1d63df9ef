// Start-up of the whole process, in its fixed order: error reporting, mail
// configuration, POST transport, support log (with the main configuration),
// then the main program's own state, tool log, font and language.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/check_record.hpp"
#include "app/services.hpp"
#include "app/texts.hpp"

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

// The current user's home folder, or "root" when the account cannot be found.
// (Not called GetUserName: the Windows headers make that name a macro.)
std::string GetUserHome();

// "%v/Desktop/Pelmo检测" with the user home.
std::string HomeFolder(const std::string& user_home);

// Everything the main program keeps for the life of the process.
struct AppState {
  std::string working_folder;
  std::unique_ptr<log::Loggers> tool_log;
  CheckRecord record;
  Texts texts;
  bool custom_font = false;
  std::unique_ptr<platform::SystemFacilities> os;
  std::unique_ptr<net::NetFacilities> net;
  Services services;

  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

// Runs the start order. nullptr when a log file could not be opened (the
// standard error line has been written; the process must end with status 1).
std::unique_ptr<AppState> StartUp();

// The custom-font step: true when "3.ttf" exists in the working folder, in
// which case the font override names it. Logs through `log`.
bool SetFontFormat(const log::Loggers& log);

}  // namespace pelmo::app
