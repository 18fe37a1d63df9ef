// The tool itself, run as support staff would: pelmo-netcheck --run
// ping,web,ip,down against a running lab prints the labels of the checks and
// writes their tool-log lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "net_fixture.hpp"

// POSIX leaves it to the program to declare this; the test copies the parent's environment from
// it.
extern char** environ;

namespace pelmo::testing {
namespace {

namespace fs = std::filesystem;

TEST(ToolRun, NetworkButtonsAgainstTheLab) {
  const std::string tool = PELMO_TOOL_BIN;
  // Without a built tool there is nothing to run, so the test skips before it starts a lab.
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "pelmo-netcheck is not built";
  Lab lab;
  ASSERT_TRUE(lab.ok());
  TempDir dir;
  fs::create_directories(dir.path() / "home");
  fs::create_directories(dir.path() / "work");

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Proxy settings of the machine, in either case, would route the tool's requests away from the
    // lab's own servers.
    const bool proxy = entry.find("_proxy=") != std::string::npos || entry.find("_PROXY=") != std::string::npos;
    // These names are set again below or belong to the tool. Inherited copies must go first, since
    // with two entries of one name the reader decides which one counts.
    if (!proxy && entry.rfind("PELMO_", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
        entry.rfind("SSL_CERT_FILE=", 0) != 0) {
      env.push_back(entry);
    }
  }
  for (const auto& entry : lab.ToolEnv()) env.push_back(entry);
  env.push_back("HOME=" + (dir.path() / "home").string());
  std::vector<std::string> args = {tool, "--run", "ping,web,ip,down"};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, and later of `env`, so neither vector may change
  // until the spawn. Both arrays must end in a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out_file = (dir.path() / "stdout.txt").string();
  const std::string err_file = (dir.path() / "stderr.txt").string();
  const std::string work = (dir.path() / "work").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Files written to relative paths land in the temp folder, not in the directory the tests run
  // from.
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so 0 is success. It takes the path as it stands
  // and does not search PATH.
  ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Blocks until the tool has exited, so the output files are complete when they are read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit code means something only after a normal exit; death by a signal fails here as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err_file);

  const std::string content_host = lab.content().substr(0, lab.content().find(':'));
  // Start-up may print lines of its own first; the labels come last, in order.
  const std::string out = ReadFile(out_file);
  const std::string labels =
      "ping " + content_host + "\nweb is pelmo web 0.9.9.40_beta\nget web to ip is 200\ndown package\n";
  // A shorter output would make the unsigned subtraction below wrap and substr throw, so the test
  // stops here and shows the output.
  ASSERT_GE(out.size(), labels.size()) << out;
  EXPECT_EQ(out.substr(out.size() - labels.size()), labels) << out;
  // Lies under the HOME passed to the child, so finding the download here also shows that the tool
  // followed that variable.
  const fs::path home = dir.path() / "home" / "Desktop" / "Pelmo检测";
  EXPECT_TRUE(fs::exists(home / "VeltraClient_1.1.4.exe"));
  std::string tool_log;
  // Directory order is unspecified, so the joined logs are checked for the presence of each line,
  // not for their order.
  for (const auto& entry : fs::directory_iterator(home / "logs")) tool_log += ReadFile(entry.path());
  for (const std::string& line : std::vector<std::string>{"IP can reach:" + content_host + "\n", content_host + " ping 通过\n",
                                 "访问Pelmoweb返回内容 \n  pelmo web 0.9.9.40_beta\n",
                                 "下载完成 " + (home / "VeltraClient_1.1.4.exe").string() + "\n"}) {
    EXPECT_NE(tool_log.find(line), std::string::npos) << line << "\nin:\n" << tool_log;
  }
}

}  // namespace
}  // namespace pelmo::testing
