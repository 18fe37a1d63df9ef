// The support log: a daily file "Ostrel_YYYYMMDD.log" of its own, with the
// same four loggers and line format as the tool log. Backend calls write here.
#pragma once

#include <string>

#include "log/logger.hpp"

namespace pelmo::log {

// True when something exists at `files`. When nothing exists there and
// `create` is set, creates the folder with its parents and returns false.
// Writes "目录已存在" / "目录创建失败 <error>" through the standard error log.
bool CheckLogFile(const std::string& files, bool create);

// The folder the support log goes to: "<LogPath>/logs" when `config_log_path`
// is not empty and names something that exists, else "<working>/logs".
std::string SupportLogFolder(const std::string& working_folder, const std::string& config_log_path);

// The start-up step (after the main configuration has been loaded): chooses
// the folder, creates it, opens the file for appending and builds the four
// loggers. Returns false, after the standard error line
// "Failed to open error log file: <error>", when the file cannot be opened;
// the caller then ends the process with exit status 1.
bool StartSupportLog(const std::string& working_folder, const std::string& config_log_path);

// The support loggers. Before StartSupportLog (tests) they write to standard
// error only.
Loggers& Support();
inline Loggers& SupportLog() { return Support(); }
// Replaces the support loggers (tests hand in loggers on a temp file).
void SetSupport(std::unique_ptr<Loggers> loggers);

// The chosen folder (the module's `LogPath`); nothing reads it.
const std::string& SupportLogPath();

}  // namespace pelmo::log
