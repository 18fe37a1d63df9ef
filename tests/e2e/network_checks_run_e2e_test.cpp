// The tool itself, run as support staff would: pelmo-netcheck --run
// ping,web,ip,down against a running lab prints the labels of the checks and
// writes their tool-log lines.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "net/targets.hpp"
#include "support/lab_process.hpp"

extern char** environ;

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

// The environment of a tool run against `lab` with its home under `dir`.
std::vector<std::string> ToolEnvironment(const Lab& lab, const TempDir& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const bool proxy =
        entry.find("_proxy=") != std::string::npos || entry.find("_PROXY=") != std::string::npos;
    if (!proxy && entry.rfind("PELMO_", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
        entry.rfind("SSL_CERT_FILE=", 0) != 0) {
      env.push_back(entry);
    }
  }
  for (const auto& entry : lab.ToolEnv()) env.push_back(entry);
  env.push_back("HOME=" + (dir.path() / "home").string());
  return env;
}

// Runs the tool with `args`, standard output into `out_file` and standard
// error on `err_fd`; the exit status as waitpid gives it.
int RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& work, const std::string& out_file, int err_fd) {
  std::vector<std::string> args = arguments, env = environment;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(ToolRun, NetworkButtonsAgainstTheLab) {
  const std::string tool = PELMO_TOOL_BIN;
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "pelmo-netcheck is not built";
  Lab lab;
  ASSERT_TRUE(lab.ok());
  TempDir dir;
  fs::create_directories(dir.path() / "home");
  fs::create_directories(dir.path() / "work");

  const std::string out_file = (dir.path() / "stdout.txt").string();
  const std::string err_file = (dir.path() / "stderr.txt").string();
  const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(err_fd, 0);
  const int status = RunTool({tool, "--run", "ping,web,ip,down"}, ToolEnvironment(lab, dir),
                             (dir.path() / "work").string(), out_file, err_fd);
  ::close(err_fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err_file);

  const std::string content_host = lab.content().substr(0, lab.content().find(':'));
  // Start-up may print lines of its own first; the labels come last, in order.
  const std::string out = ReadFile(out_file);
  const std::string labels =
      "ping " + content_host + "\nweb is pelmo web 0.9.9.40_beta\nget web to ip is 200\ndown package\n";
  ASSERT_GE(out.size(), labels.size()) << out;
  EXPECT_EQ(out.substr(out.size() - labels.size()), labels) << out;
  const fs::path home = dir.path() / "home" / "Desktop" / "Pelmo检测";
  EXPECT_TRUE(fs::exists(home / "VeltraClient_1.1.4.exe"));
  std::string tool_log;
  for (const auto& entry : fs::directory_iterator(home / "logs")) tool_log += ReadFile(entry.path());
  for (const std::string& line :
       std::vector<std::string>{"IP can reach:" + content_host + "\n", content_host + " ping 通过\n",
                                "访问Pelmoweb返回内容 \n  pelmo web 0.9.9.40_beta\n",
                                "下载完成 " + (home / "VeltraClient_1.1.4.exe").string() + "\n"}) {
    EXPECT_NE(tool_log.find(line), std::string::npos) << line << "\nin:\n" << tool_log;
  }
}

// `--run down` with standard error on a terminal shows one progress line
// there, rewritten in place and cleared before anything else is written;
// with standard error on a file nothing is added, and standard output is the
// same either way.
TEST(ToolRun, DownloadProgressLineOnlyOnATerminal) {
  const std::string tool = PELMO_TOOL_BIN;
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "pelmo-netcheck is not built";
  constexpr unsigned long long kSize = 4 * 1024 * 1024;
  Lab lab(kSize);
  ASSERT_TRUE(lab.ok());
  lab.Switch({{"content", {{net::kInstallerPath, {{"stall_after", kSize / 2}, {"stall_ms", 1500}}}}}});
  TempDir dir;
  fs::create_directories(dir.path() / "home");
  fs::create_directories(dir.path() / "work");
  const auto env = ToolEnvironment(lab, dir);
  const std::string work = (dir.path() / "work").string();
  const std::vector<std::string> args = {tool, "--run", "down"};
  // The first runs in a fresh working folder print start-up lines of their
  // own (the configuration files being created); two quick runs get them out
  // of the way so that the two runs compared below print the same.
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  for (int i = 0; i < 2; ++i) {
    (void)RunTool({tool, "--run", "dotnet"}, env, work, (dir.path() / "warm-up.txt").string(), null_fd);
  }
  ::close(null_fd);

  // Standard error on a file.
  const std::string err_file = (dir.path() / "stderr.txt").string();
  const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err_fd, 0);
  const int file_status = RunTool(args, env, work, (dir.path() / "stdout-file.txt").string(), err_fd);
  ::close(err_fd);
  EXPECT_TRUE(WIFEXITED(file_status) && WEXITSTATUS(file_status) == 0);
  const std::string err_text = ReadFile(err_file);
  EXPECT_EQ(err_text.find('\r'), std::string::npos) << err_text;
  EXPECT_EQ(err_text.find("MiB"), std::string::npos) << err_text;

  // Standard error on a terminal.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);  // the child's standard error is a copy without it
  std::string terminal;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(master, buf, sizeof buf)) > 0) terminal.append(buf, static_cast<std::size_t>(n));
  });
  const int tty_status = RunTool(args, env, work, (dir.path() / "stdout-tty.txt").string(), slave);
  ::close(slave);  // the reader sees the end once the child's copy is gone too
  reader.join();
  ::close(master);
  EXPECT_TRUE(WIFEXITED(tty_status) && WEXITSTATUS(tty_status) == 0);

  EXPECT_EQ(ReadFile(dir.path() / "stdout-tty.txt"), ReadFile(dir.path() / "stdout-file.txt"));
  EXPECT_EQ(ReadFile(dir.path() / "stdout-tty.txt"), "down package\n");
  const std::size_t half = terminal.find("\r[############            ] 50% 2.0 MiB of 4.0 MiB, ");
  EXPECT_NE(half, std::string::npos) << "the line while the lab stalls half-way:\n" << terminal;
  const std::size_t last = terminal.rfind("\r[");
  ASSERT_NE(last, std::string::npos) << terminal;
  const std::size_t end_of_line = terminal.find("MiB/s", last);
  ASSERT_NE(end_of_line, std::string::npos);
  const std::size_t cleared = terminal.find("\r", end_of_line);
  ASSERT_NE(cleared, std::string::npos);
  const std::size_t blanks_end = terminal.find_first_not_of(' ', cleared + 1);
  ASSERT_NE(blanks_end, std::string::npos);
  EXPECT_GE(blanks_end - cleared - 1, terminal.find("MiB/s", last) + 5 - last - 1) << "blanks cover the line";
  EXPECT_EQ(terminal[blanks_end], '\r') << "cleared before anything else";
  EXPECT_LT(blanks_end, terminal.find("下载完成")) << "the log line after the download starts clean";
}

}  // namespace
}  // namespace pelmo::test
