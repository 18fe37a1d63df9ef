/*
 * Builds timestamped lines and writes them to shared append-only files. Logger::Print strips
 * credentials, formats the line and hands it to the log file and the error copy; the loggers of
 * one set share both files, but each has its own lock. StdLog is a separate path with one
 * process-wide target, which falls back to standard error.
 */
#include "log/logger.hpp"

#include <ctime>
#include <iostream>

#include "common/credentials.hpp"
#include "platform/local_time.hpp"

namespace pelmo::log {
namespace {

std::tm LocalTime(std::chrono::system_clock::time_point when) {
  return platform::LocalTime(std::chrono::system_clock::to_time_t(when));
}

// Cuts at either kind of slash, so "src\log/a.cpp" gives "a.cpp" whichever way the compiler spells
// the path.
std::string_view BaseName(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// A local static is built on first use, so logging works even while other files' globals are being
// initialised.
std::mutex& StdLogMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<LogFile>& StdLogTarget() {
  static std::shared_ptr<LogFile> target;
  return target;
}

}  // namespace

Result<std::shared_ptr<LogFile>> OpenLogFile(const std::string& path) {
  auto file = platform::AppendFile::Open(path);
  if (!file) return file.error();
  return std::make_shared<LogFile>(std::move(file).value());
}

// tm counts years from 1900 and months from 0, hence the offsets: tm_year 125 and tm_mon 0 print
// as 2025/01.
std::string FormatLine(std::string_view prefix, std::chrono::system_clock::time_point when,
                       std::string_view source_file, unsigned line, std::string_view message) {
  std::tm tm = LocalTime(when);
  std::string out =
      fmt::format("{}{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}:{}: {}", prefix, tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, BaseName(source_file), line, message);
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

Logger::Logger(std::string prefix, std::shared_ptr<LogFile> file, std::shared_ptr<LogFile> err)
    : prefix_(std::move(prefix)), file_(std::move(file)), err_(std::move(err)) {}

void Logger::Print(std::string_view message, std::source_location where) const {
  // No line carries credentials, whatever the message was built from (an
  // error text, a URL, a proxy value).
  std::string line = FormatLine(prefix_, std::chrono::system_clock::now(), where.file_name(),
                                static_cast<unsigned>(where.line()), WithoutCredentials(message));
  // The line is finished before the lock is taken, so only the writes are serialised. Two threads
  // may thus write in another order than their timestamps.
  std::lock_guard lock(mutex_);
  if (file_) file_->Write(line);
  if (err_) err_->Write(line);
}

std::unique_ptr<Loggers> MakeLoggers(std::shared_ptr<LogFile> file, std::shared_ptr<LogFile> err) {
  if (!err) err = StandardError();
  // Logger holds a mutex and can be neither copied nor moved; the braces build each one in place,
  // which std::make_unique could not do. A null file is kept and means standard error only.
  return std::unique_ptr<Loggers>(new Loggers{Logger("TRACE: ", file, err), Logger("Info: ", file, err),
                                              Logger("WARNING: ", file, err), Logger("ERROR: ", file, err)});
}

std::shared_ptr<LogFile> StandardError() {
  static auto err = std::make_shared<LogFile>(platform::AppendFile::StandardError());
  return err;
}

void SetStdLogTarget(std::shared_ptr<LogFile> target) {
  // Shares its mutex with StdLog, so the old target is not released in the middle of a write. A
  // null target brings standard error back.
  std::lock_guard lock(StdLogMutex());
  StdLogTarget() = std::move(target);
}

void StdLog(std::string_view message) {
  std::tm tm = LocalTime(std::chrono::system_clock::now());
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}", tm.tm_year + 1900, tm.tm_mon + 1,
                                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, WithoutCredentials(message));
  // back() needs no empty check, as the timestamp is always there.
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(StdLogMutex());
  auto& target = StdLogTarget();
  (target ? target : StandardError())->Write(line);
}

void StdOut(std::string_view text) { std::cout << text << std::flush; }

}  // namespace pelmo::log
