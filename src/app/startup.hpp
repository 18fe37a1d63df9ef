// Start-up of the whole process, in its fixed order: error reporting, mail
// configuration, POST transport, support log (with the main configuration),
// then the main program's own state, tool log, font and language.
#pragma once

#include <memory>
#include <string>

#include "app/core/check_record.hpp"
#include "app/core/services.hpp"
#include "app/core/texts.hpp"
#include "outbox/outbox.hpp"

namespace pelmo::app {

// Everything the main program keeps for the life of the process.
struct AppState {
  std::string working_folder;
  std::unique_ptr<log::Loggers> tool_log;
  CheckRecord record;
  Texts texts;
  bool custom_font = false;
  std::shared_ptr<platform::SystemFacilities> os;  // shared with facts that outlive a call
  std::unique_ptr<net::NetFacilities> net;
  std::unique_ptr<outbox::Outbox> outbox;  // <working folder>/outbox
  Services services;

  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

// Runs the start order. nullptr when a log file could not be opened (the
// standard error line has been written; the process must end with status 1).
std::unique_ptr<AppState> StartUp();

}  // namespace pelmo::app
