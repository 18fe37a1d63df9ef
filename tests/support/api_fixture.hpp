// Pieces of the tests that meet the backend: captured logs, a test CA, the
// lab's backend stand-in running in this process, and a small HTTP proxy.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/settings.hpp"
#include "log/logger.hpp"
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {

// TempDir and ReadFile: support/temp_dir.hpp.

// Runs a shell command line built from fixed text and temp paths; true on
// exit status 0.
bool Run(const std::string& command);

// MD5 hex of `text` computed by the openssl command (an independent check).
std::string OpensslMd5(const std::string& text);

// Loggers writing to a file in a temp folder (standard error copies go to
// /dev/null so test output stays readable).
struct CapturedLog {
  CapturedLog();
  [[nodiscard]] std::string Text() const { return ReadFile(file); }
  TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<log::Loggers> loggers;
};

// The standard error log redirected to a temp file while alive.
struct CapturedStdLog {
  CapturedStdLog();
  ~CapturedStdLog();
  CapturedStdLog(const CapturedStdLog&) = delete;
  CapturedStdLog& operator=(const CapturedStdLog&) = delete;
  [[nodiscard]] std::string Text() const { return ReadFile(file); }
  TempDir dir;
  std::filesystem::path file;
};

// A throwaway CA and a server identity for 127.0.0.1, ::1 and localhost.
struct TestPki {
  TestPki();
  TempDir dir;
  std::string ca_file, cert_file, key_file;
};

// The backend stand-in of the lab, started once per test process on free
// loopback ports, with a known signing key and login.
class LabBackend {
 public:
  static LabBackend& Get();
  // Settings that point at this backend and trust its CA.
  [[nodiscard]] Settings MakeSettings() const;
  // Empties the call records and removes every switch.
  void Reset() const;
  // Writes the switches file (backend-control.json).
  void SetSwitches(const nlohmann::json& switches) const;
  // The calls received since the last Reset, oldest first.
  [[nodiscard]] std::vector<nlohmann::json> Calls() const;
  [[nodiscard]] const std::string& Url(const std::string& env_name) const;
  [[nodiscard]] const std::string& CaFile() const { return pki_.ca_file; }

  static constexpr const char* kSigningKey = "k3y!Te$t#9";
  static constexpr const char* kLoginName = "13800000000";
  static constexpr const char* kLoginPassword = "pa55Word9";

 private:
  LabBackend();
  struct Impl;
  TestPki pki_;
  TempDir state_;
  std::shared_ptr<Impl> impl_;
  nlohmann::json urls_;
};

// A loopback HTTP proxy: CONNECT tunnels and absolute-form requests, to
// 127.0.0.1 targets only. Keeps the first line of every request it got.
class TestProxy {
 public:
  TestProxy();
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;
  [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::vector<std::string> RequestLines() const;

 private:
  void Serve(int client);
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The value of `key` in a recorded call's form, or "" when absent.
std::string FormValue(const nlohmann::json& call, const std::string& key);

}  // namespace pelmo::test
