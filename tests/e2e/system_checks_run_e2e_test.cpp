// The built tool in its scripted run mode on this machine's real facilities.
// Skipped when the tool binary has not been built.
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "app/core/texts.hpp"
#include "support/named_sleeper.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::app {
namespace {

struct ToolOutput {
  int status = -1;
  std::string out;
};

// Runs `tool` with `args` in `dir` (also its HOME); standard output only.
ToolOutput RunTool(const std::string& tool, const std::string& args, const std::string& dir) {
  const std::string cmd = "cd '" + dir + "' && HOME='" + dir + "' '" + tool + "' " + args + " 2>/dev/null";
  ToolOutput result;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ToolBinary() {
  const std::string tool = PELMO_TOOL_BIN;
  if (tool.empty() || !std::filesystem::exists(tool)) return {};
  return tool;
}

TEST(ToolRun, DiskShowsTheRootFilesystemAsDriveC) {
  const std::string tool = ToolBinary();
  if (tool.empty()) GTEST_SKIP() << "pelmo-netcheck not built";
  test::TempDir dir;
  ToolOutput run = RunTool(tool, "--run disk", dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs("/", &vfs), 0);
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  // Start-up may print its own diagnostics first; C: is the first drive line.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("(^|\n)磁盘 ([A-Z]):( 剩余空间(\\d+)GB| 不足1GB)\n")))
      << run.out;
  EXPECT_EQ(m[2], "C");
  if (free >= (1ULL << 30)) {
    ASSERT_TRUE(m[4].matched) << run.out;
    EXPECT_NEAR(std::stod(m[4]), static_cast<double>(free >> 30), 1.0);
  } else {
    EXPECT_FALSE(m[4].matched) << run.out;
  }
}

TEST(ToolRun, PidEndsAPelmoProcessAndSparesTheToolWhateverItsName) {
  const std::string tool = ToolBinary();
  if (tool.empty()) GTEST_SKIP() << "pelmo-netcheck not built";
  test::TempDir dir;
  // The tool under a name that matches "Pelmo" but is not its own name.
  const std::string renamed = dir / "PelmoNetcheckCopy";
  std::filesystem::copy_file(tool, renamed);
  test::NamedSleeper child(dir.path(), "PelmoTest");
  ASSERT_TRUE(child.running());

  ToolOutput run = RunTool(renamed, "--run pid", dir.path());

  // The kill was sent before the tool ended; a child that was spared ends by
  // itself after its 60 seconds, with a normal exit.
  const int status = child.Reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the Pelmo process was not ended: " << run.out;
  EXPECT_EQ(run.status, 0) << "the tool ended itself";
  EXPECT_NE(run.out.find(Texts().pid_check_msg), std::string::npos) << run.out;
}

}  // namespace
}  // namespace pelmo::app
