#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/posix/posix_facilities.hpp"

namespace pelmo::platform::posix {
namespace {

Result<std::string> NameOfId(std::int32_t pid);

// An open process: a pidfd where the kernel has them (so a reused id is
// never hit), else the bare id. Closes the descriptor on destruction.
class PosixProcess final : public ProcessHandle {
 public:
  PosixProcess(std::int32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;
  ~PosixProcess() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  // /proc knows processes only by id. The pidfd was opened first, so while
  // its process is alive the id cannot name another one: a name read under
  // /proc and followed by a live pidfd is the name of the pidfd's process.
  Result<std::string> Name() override {
    auto name = NameOfId(pid_);
    if (!name) return name;
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd_, 0, nullptr, 0U) != 0)
      return Error{ErrnoText(errno)};
#endif
    return name;
  }

  // SIGKILL, like TerminateProcess: the process cannot catch or refuse it.
  // POSIX gives no way to choose the exit code; the parent sees the signal.
  Status Terminate() override {
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0) {
      if (::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0U) != 0) return Error{ErrnoText(errno)};
      return Ok{};
    }
#endif
    if (::kill(pid_, SIGKILL) != 0) return Error{ErrnoText(errno)};
    return Ok{};
  }

 private:
  std::int32_t pid_;
  int pidfd_;
};

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

Result<std::vector<std::int32_t>> ProcProcesses::ListIds() {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return Error{"open /proc: " + ErrnoText(errno)};
  std::vector<std::int32_t> ids;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (!AllDigits(name) || name.size() > 9) continue;
    ids.push_back(static_cast<std::int32_t>(std::stol(std::string(name))));
  }
  ::closedir(dir);
  return ids;
}

namespace {

Result<std::string> NameOfId(std::int32_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  // The executable's file name.
  char target[PATH_MAX];
  ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      path.resize(path.size() - kDeleted.size());
    }
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // Other users' processes: the program name they were started with (readable
  // by everyone, not cut short), else the kernel's 15-byte short name.
  if (auto cmdline = ReadWholeFile(base + "/cmdline"); cmdline && !cmdline.value().empty()) {
    std::string argv0 = cmdline.value().substr(0, cmdline.value().find('\0'));
    auto slash = argv0.find_last_of('/');
    if (slash != std::string::npos) argv0 = argv0.substr(slash + 1);
    if (!argv0.empty()) return argv0;
  }
  auto comm = ReadWholeFile(base + "/comm");
  if (!comm) return comm.error();
  std::string name = comm.value();
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

Result<std::string> ProcProcesses::Name(std::int32_t pid) { return NameOfId(pid); }

Result<std::unique_ptr<ProcessHandle>> ProcProcesses::Open(std::int32_t pid) {
  if (pid <= 0) return Error{"invalid process id " + std::to_string(pid)};
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0U);
  if (fd >= 0)
    return std::unique_ptr<ProcessHandle>(std::make_unique<PosixProcess>(pid, static_cast<int>(fd)));
  if (errno != ENOSYS) return Error{ErrnoText(errno)};
#endif
  if (::kill(pid, 0) != 0) return Error{ErrnoText(errno)};
  return std::unique_ptr<ProcessHandle>(std::make_unique<PosixProcess>(pid, -1));
}

std::int32_t ProcProcesses::OwnId() { return static_cast<std::int32_t>(::getpid()); }

}  // namespace pelmo::platform::posix
