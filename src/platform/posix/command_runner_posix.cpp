#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/posix/posix_facilities.hpp"

extern char** environ;  // NOLINT: the process environment, inherited by the child

namespace pelmo::platform::posix {
namespace {

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  [[nodiscard]] int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Closes the spawn attribute objects on every way out.
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

bool Executable(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because X_OK also succeeds for a folder that may be searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name with a slash is used as given. A bare name is searched in the
// absolute folders of PATH only: empty and relative entries (which would
// mean the working folder) are passed over.
Result<std::string> Resolve(const std::string& program) {
  if (program.empty()) return Error{"exec: no command"};
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // With PATH "bin::/usr/bin" and the program "ping", "bin" and the empty entry are skipped and
    // only "/usr/bin/ping" is tried.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir + "/" + program;
    if (Executable(candidate)) return candidate;
  }
  return Error{"exec: \"" + program + "\": executable file not found in $PATH"};
}

}  // namespace

Result<std::string> SpawnRunner::Run(const std::string& program, const std::vector<std::string>& args) {
  auto path = Resolve(program);
  if (!path) return path.error();

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"pipe: " + ErrnoText(errno)};
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  SpawnActions sa;
  ::posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&sa.actions, write_end.get(), 1);
  ::posix_spawn_file_actions_adddup2(&sa.actions, write_end.get(), 2);

  std::vector<std::string> argv_text;
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.value().c_str(), &sa.actions, nullptr, argv.data(), environ);
  write_end.Reset();
  if (rc != 0) return Error{"fork/exec " + path.value() + ": " + ErrnoText(rc)};

  const std::optional<CommandClock::time_point> deadline = CommandDeadline();
  bool timed_out = false;
  std::string output;
  char buf[4096];
  for (;;) {
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - CommandClock::now());
      wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    pollfd ready{read_end.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, wait_ms);
    if (polled == 0) {
      ::kill(pid, SIGKILL);  // past its time: the child is ended, not left behind
      timed_out = true;
      break;
    }
    if (polled < 0) {
      if (errno == EINTR) continue;
      break;
    }
    ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{"wait: " + ErrnoText(errno)};
  }
  if (timed_out) return Error{"ended at its time limit"};
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0) return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
    return output;
  }
  if (WIFSIGNALED(status)) return Error{"signal: " + std::string(::strsignal(WTERMSIG(status)))};
  return Error{"exit status unknown"};
}

}  // namespace pelmo::platform::posix
