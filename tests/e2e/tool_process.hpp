// Running the real pelmo-netcheck binary in a folder of the test's choosing,
// with its standard output and standard error caught in files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/backend_calls.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Starts the tool as RunTool does without waiting for it, its standard output
// and error caught in `out_path` and `err_path`; -1 when it could not start.
inline pid_t StartTool(const std::string& cwd, const std::string& home,
                       const std::map<std::string, std::string>& extra, std::vector<std::string> args,
                       const std::string& out_path, const std::string& err_path,
                       std::vector<std::string> wrapper = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("PELMO_", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
        entry.rfind("SSL_CERT_FILE=", 0) != 0) {
      env.push_back(entry);
    }
  }
  env.push_back("HOME=" + home);
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), PELMO_TOOL_BIN);
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for a tool started by StartTool; its exit code, -1 when it did not
// exit by itself (killed) or never started.
inline int WaitTool(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the tool in `cwd` with HOME=`home`, the given extra environment and
// arguments; PELMO_* variables of the test's own environment are not passed.
// Standard output and error are caught in `cwd`/.stdout and `cwd`/.stderr.
// A non-empty `wrapper` (a program found on PATH and its arguments) is run
// instead, with the tool's path and arguments after its own.
inline ToolRun RunTool(const std::string& cwd, const std::string& home,
                       const std::map<std::string, std::string>& extra, std::vector<std::string> args,
                       std::vector<std::string> wrapper = {}) {
  const std::string out_path = cwd + "/.stdout";
  const std::string err_path = cwd + "/.stderr";
  ToolRun run;
  run.exit_code =
      WaitTool(StartTool(cwd, home, extra, std::move(args), out_path, err_path, std::move(wrapper)));
  run.out = test::ReadFile(out_path);
  run.err = test::ReadFile(err_path);
  return run;
}

}  // namespace pelmo::test
