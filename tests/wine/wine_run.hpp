// Running the Windows build of the tool under Wine from a Linux test: the
// program comes from PELMO_WINDOWS_TOOL, its output is caught in files, and
// paths of this machine are given to it as Windows paths on drive Z:.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

extern char** environ;

namespace pelmo::wine {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The Windows path (drive Z: is this machine's root) of a path of ours.
inline std::string WinPath(const std::string& unix_path) {
  std::string out = "Z:" + unix_path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// The URL or host:port with 127.0.0.1 named "localhost": Schannel matches
// certificate names, not addresses.
inline std::string Localhost(std::string url) {
  const auto at = url.find("127.0.0.1");
  if (at != std::string::npos) url.replace(at, 9, "localhost");
  return url;
}

inline std::string Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

struct WineRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the Windows program under Wine in `cwd` with the given extra
// environment; PELMO_* and SSL_CERT_FILE of the test's own environment are
// not passed on. Standard output and error are caught in files beside `cwd`
// (in its parent folder). Killed after `limit`.
inline WineRun RunUnderWine(const std::string& cwd, const std::map<std::string, std::string>& extra,
                            std::vector<std::string> args,
                            std::chrono::seconds limit = std::chrono::seconds(240)) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("PELMO_", 0) != 0 && entry.rfind("SSL_CERT_FILE=", 0) != 0) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), {"wine", Env("PELMO_WINDOWS_TOOL")});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string out_path = cwd + "/../wine.stdout";
  const std::string err_path = cwd + "/../wine.stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  WineRun run;
  if (::posix_spawnp(&pid, "wine", &fa, nullptr, argv.data(), envp.data()) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end within " << limit.count() << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  posix_spawn_file_actions_destroy(&fa);
  run.out = test::ReadFile(out_path);
  run.err = test::ReadFile(err_path);
  return run;
}

}  // namespace pelmo::wine
