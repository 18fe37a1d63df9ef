/*
 * Picks the folder of the support log, opens the day's file and holds the loggers for the process.
 * StartSupportLog must create the folder before it opens the file, and installs the loggers only
 * once the open has succeeded. The storage has no lock, and replacing the loggers destroys the old
 * set, so a reference obtained from Support() must not be kept across StartSupportLog or
 * SetSupport.
 */
#include "log/support_log.hpp"

#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_system.hpp"
#include "platform/local_time.hpp"

namespace pelmo::log {
namespace {

std::unique_ptr<Loggers>& SupportStorage() {
  static std::unique_ptr<Loggers> loggers;
  return loggers;
}

std::string& LogPathStorage() {
  static std::string path;
  return path;
}

std::string TodayDigits() {
  std::time_t t = std::time(nullptr);
  std::tm tm = platform::LocalTime(t);
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

bool CheckLogFile(const std::string& files, bool create) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = platform::PathFromUtf8(files);
  (void)fs::status(path, ec);
  if (!ec) {
    StdLog("目录已存在");
    return true;
  }
  // A plain file on the way (ENOTDIR) also means nothing exists there; the
  // creation then fails and says so.
  const bool missing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
  // Other errors, such as denied access, count as neither existing nor missing: nothing is created
  // and the result is false.
  if (missing && create) {
    if (auto made = platform::MakeFolders(files); !made) {
      StdLog(fmt::format("目录创建失败 mkdir {}: {}", files, made.error().text));
    }
  }
  return false;
}

std::string SupportLogFolder(const std::string& working_folder, const std::string& config_log_path) {
  // Checked without creating, so a configured path that does not exist falls back to the working
  // folder. An existing "/data" gives "/data/logs".
  if (!config_log_path.empty() && CheckLogFile(config_log_path, false)) {
    return fmt::format("{}/logs", config_log_path);
  }
  return fmt::format("{}/logs", working_folder);
}

bool StartSupportLog(const std::string& working_folder, const std::string& config_log_path) {
  std::string folder = SupportLogFolder(working_folder, config_log_path);
  // The date is read once, so a run that passes midnight stays in the file of the day it began.
  std::string path = fmt::format("{}/Ostrel_{}.log", folder, TodayDigits());
  // Stored before the open, so the folder is known even when the start fails.
  LogPathStorage() = folder;
  StdLog(fmt::format("日志路径{}", path));
  (void)CheckLogFile(folder, true);
  // CheckLogFile returns false for a folder it has just created as well, so its result decides
  // nothing; a folder that could not be made shows up here as a failed open.
  auto file = OpenLogFile(path);
  if (!file) {
    StdLog(fmt::format("Failed to open error log file: {}", file.error().text));
    return false;
  }
  // The structured, rotating logger is not built: nothing writes to it.
  SupportStorage() = MakeLoggers(file.value());
  return true;
}

Loggers& Support() {
  auto& loggers = SupportStorage();
  // Reached before the start, after a failed one, or after SetSupport was given null; the set
  // built here is kept for later calls.
  if (!loggers) loggers = MakeLoggers(nullptr);
  return *loggers;
}

void SetSupport(std::unique_ptr<Loggers> loggers) { SupportStorage() = std::move(loggers); }

const std::string& SupportLogPath() { return LogPathStorage(); }

}  // namespace pelmo::log
