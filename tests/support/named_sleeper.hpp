// A child process that runs a copy of sleep under a name of the test's
// choosing, for the tests of ending processes by name. The constructor returns
// once the child runs the copy: the exec closes a close-on-exec pipe, so the
// parent sees end-of-file then (or the exec's error number when it failed),
// and the process listing names the copy from that moment on.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace pelmo::test {

class NamedSleeper {
 public:
  // Copies /bin/sleep to `folder`/`name` and starts it for 60 seconds.
  NamedSleeper(const std::filesystem::path& folder, const std::string& name) {
    const std::string exe = (folder / name).string();
    std::filesystem::copy_file("/bin/sleep", exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    int exec_done[2];
    if (::pipe2(exec_done, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(exe.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      const int error = errno;
      (void)!::write(exec_done[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(exec_done[1]);
    int error = 0;
    ssize_t got = 0;
    do {
      got = ::read(exec_done[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(exec_done[0]);
    running_ = pid_ > 0 && got == 0;
  }
  ~NamedSleeper() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      (void)::waitpid(pid_, &status, 0);
    }
  }
  NamedSleeper(const NamedSleeper&) = delete;
  NamedSleeper& operator=(const NamedSleeper&) = delete;

  // Whether the child runs the copy.
  [[nodiscard]] bool running() const { return running_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits for the child's end and gives its wait status. The child ends by
  // itself after 60 seconds, so this never waits longer than that.
  int Reap() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) reaped_ = true;
    return status;
  }
  // The child's wait status if it has ended, else nothing (-1).
  int ReapIfEnded() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return status;
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
  bool reaped_ = false;
};

}  // namespace pelmo::test
