// Levelled line loggers of the tool log and the support log, and the plain
// standard error log. Every logger writes each line whole: first to its file,
// then to standard error, one write() each, under the logger's own lock.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/result.hpp"
#include "platform/append_file.hpp"

namespace pelmo::log {

// An append-only file shared by the loggers that write to it.
using LogFile = platform::AppendFile;

// Opens `path` for appending (creating it with mode 0666, never truncating).
Result<std::shared_ptr<LogFile>> OpenLogFile(const std::string& path);

// Builds one log line: prefix, "YYYY/MM/DD ", "HH:MM:SS ", "file:line: ",
// message and a line feed unless the message already ends in one.
std::string FormatLine(std::string_view prefix, std::chrono::system_clock::time_point when,
                       std::string_view source_file, unsigned line, std::string_view message);

class Logger {
 public:
  Logger(std::string prefix, std::shared_ptr<LogFile> file, std::shared_ptr<LogFile> err);

  // Writes `message` (operands already joined, or already formatted).
  void Print(std::string_view message, std::source_location where = std::source_location::current()) const;

  [[nodiscard]] const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::shared_ptr<LogFile> file_;
  std::shared_ptr<LogFile> err_;
  mutable std::mutex mutex_;
};

// The four loggers of one log file.
struct Loggers {
  Logger Trace;
  Logger Info;
  Logger Warning;
  Logger Error;
};

// Builds the four loggers ("TRACE: ", "Info: ", "WARNING: ", "ERROR: ") on
// `file`, copying every line to `err` (standard error when null).
std::unique_ptr<Loggers> MakeLoggers(std::shared_ptr<LogFile> file, std::shared_ptr<LogFile> err = nullptr);

// The process-wide standard error log: "YYYY/MM/DD HH:MM:SS message\n".
void StdLog(std::string_view message);
// Where StdLog writes (standard error unless a test redirects it).
void SetStdLogTarget(std::shared_ptr<LogFile> target);
std::shared_ptr<LogFile> StandardError();

// A diagnostic on standard output: `text` exactly as given (no time, no line
// feed added), through std::cout and flushed at once.
void StdOut(std::string_view text);

// Operands joined by single blanks, each in its natural text form.
template <class First, class... Rest>
std::string Join(const First& first, const Rest&... rest) {
  std::string out = fmt::format("{}", first);
  ((out += ' ', out += fmt::format("{}", rest)), ...);
  return out;
}

}  // namespace pelmo::log
