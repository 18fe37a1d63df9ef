// The tool itself against pelmo-lab: "--run ping" sends one report that the
// backend can verify; "--run ip" reports after status 200 and not after 503.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "support/api_fixture.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Env = std::map<std::string, std::string>;

// Starts `argv` in `cwd` with exactly `env`; returns the child's pid.
pid_t Spawn(const std::vector<std::string>& argv, const Env& env, const fs::path& cwd, const fs::path& out) {
  // Everything is prepared before fork: the child only makes system calls.
  std::vector<std::string> env_lines;
  // Turns each pair into the "KEY=value" form execve expects, such as "PATH=/usr/bin:/bin". The
  // vector must be complete before envp takes pointers into it, because a later push_back could
  // move the strings.
  for (const auto& [k, v] : env) env_lines.push_back(k + "=" + v);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& line : env_lines) envp.push_back(line.data());
  envp.push_back(nullptr);
  const std::string out_path = out.string();
  const std::string cwd_path = cwd.string();
  // The parent returns here at once, as does a failed fork with -1; only the child goes on.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    // Both streams share one open file and so one offset, which keeps them from overwriting each
    // other.
    dup2(fd, 1);
    dup2(fd, 2);
  }
  // The output file is opened before this, so a relative `out` is resolved in the parent's folder,
  // not in `cwd`. _exit skips the exit handlers and the buffered output the child copied from the
  // test process.
  if (chdir(cwd_path.c_str()) != 0) _exit(126);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

// Waits for `pid` up to `limit`; kills it when the limit passes. Exit status
// or -1.
int Wait(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so the deadline is checked about
  // every 20 ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // A killed child still has to be reaped; SIGKILL cannot be caught, so this blocking wait
      // ends.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal gives -1, the same as one that ran out of time.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a new lab process for each test and passes its addresses to the tool through the
// environment. The tool's reports are read back from the call log in the lab's state folder.
class ReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tool = PELMO_TOOL_BIN;
    if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "pelmo-netcheck is not built";
    state_ = dir_.path() / "state";
    fs::create_directories(dir_.path() / "home");
    fs::create_directories(dir_.path() / "work");
    // Spawn hands over exactly this map, so nothing set in the developer's shell reaches the lab.
    Env lab_env{{"PATH", "/usr/bin:/bin"}, {"PELMO_SIGNING_KEY", LabBackend::kSigningKey}};
    for (const char* name :
         {"PELMO_API_TEST", "PELMO_API_STAGING", "PELMO_FONTLIB_API_TEST", "PELMO_FONTLIB_API_STAGING"}) {
      lab_env[name] = "http://127.0.0.1:0";
    }
    lab_env["PELMO_API_PRODUCTION"] = "https://127.0.0.1:0";
    lab_env["PELMO_FONTLIB_API_PRODUCTION"] = "https://127.0.0.1:0";
    lab_pid_ = Spawn({PELMO_LAB_BIN, "--state-dir", state_.string(), "--content-port", "0",
                      "--reference-port", "0", "--ipweb-port", "0"},
                     lab_env, dir_.path(), dir_.path() / "lab.out");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop also ends when the 60 seconds are up, so the assertions after it decide whether the
    // lab started.
    while (!fs::exists(state_ / "ready") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(state_ / "ready")) << ReadFile(dir_.path() / "lab.out");
    ASSERT_TRUE(fs::exists(state_ / "backend-urls.json")) << ReadFile(dir_.path() / "lab.out");
    tool_env_ = {{"HOME", (dir_.path() / "home").string()},
                 {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"PELMO_SIGNING_KEY", LabBackend::kSigningKey}};
    // The order matters: a key present in both files keeps the value from backend-urls.json.
    // Values that are not strings are skipped.
    for (const auto& file : {"lab-urls.json", "backend-urls.json"}) {
      const json urls = json::parse(ReadFile(state_ / file));
      for (const auto& [k, v] : urls.items()) {
        if (v.is_string()) tool_env_[k] = v.get<std::string>();
      }
    }
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp. The pid is then still -1 if no lab was
    // started, and kill(-1) would signal every process the user may signal.
    if (lab_pid_ > 0) {
      kill(lab_pid_, SIGTERM);
      Wait(lab_pid_, std::chrono::seconds(20));
    }
  }

  // Each run truncates tool.out, so it shows the latest run only.
  int RunTool(const std::string& list) {
    const pid_t pid =
        Spawn({PELMO_TOOL_BIN, "--run", list}, tool_env_, dir_.path() / "work", dir_.path() / "tool.out");
    return Wait(pid, std::chrono::seconds(120));
  }

  std::vector<json> Calls() const {
    std::vector<json> calls;
    std::istringstream in(ReadFile(state_ / "backend-calls.jsonl"));
    for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
    return calls;
  }

  TempDir dir_;
  fs::path state_;
  pid_t lab_pid_ = -1;
  Env tool_env_;
};

TEST_F(ReportRunTest, PingSendsOneVerifiableReportOfTheRecord) {
  ASSERT_EQ(RunTool("ping"), 0) << ReadFile(dir_.path() / "tool.out");
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 1U) << ReadFile(dir_.path() / "tool.out");
  const json& call = calls[0];
  EXPECT_EQ(call["base"], "product-production");
  EXPECT_EQ(call["path"], "clientError");
  EXPECT_TRUE(call["signature_ok"].get<bool>());

  // Seventeen fields in byte order of their keys, and the signature
  // recomputed here with the openssl command.
  std::vector<std::string> keys;
  std::string canonical;
  for (const auto& field : call["form"]) {
    const std::string key = field[0];
    keys.push_back(key);
    // The signature cannot cover itself, so "secret" is left out. Fields tag=120 and token=x would
    // give "tag=120&token=x&", and the last "&" is dropped after the loop.
    if (key != "secret") canonical += key + "=" + field[1].get<std::string>() + "&";
  }
  canonical.pop_back();
  EXPECT_EQ(keys, (std::vector<std::string>{"SystemVersion", "app_version", "browser_version", "data_version",
                                            "error_info", "error_level", "error_tag", "is_x86", "mac",
                                            "platform", "secret", "source_type", "system", "tag", "token",
                                            "version", "web_version"}));
  // The digest is taken twice: the key is appended to the text of the first digest, and that is
  // hashed again.
  EXPECT_EQ(FormValue(call, "secret"), OpensslMd5(OpensslMd5(canonical) + LabBackend::kSigningKey));

  // "error_info" is the check record of the ping check.
  const json record = json::parse(FormValue(call, "error_info"));
  ASSERT_TRUE(record.contains("pl_ping")) << record.dump();
  // Checks the undecoded body: the escapes spell {"pl_ping":", so the record starts with that key
  // and its value is a string.
  EXPECT_NE(call["body"].get<std::string>().find("&error_info=%7B%22pl_ping%22%3A%22"), std::string::npos);

  const std::string out = ReadFile(dir_.path() / "tool.out");
  EXPECT_NE(out.find("接口提交日志结果： {"), std::string::npos) << out;
  EXPECT_EQ(out.find(LabBackend::kSigningKey), std::string::npos);
}

TEST_F(ReportRunTest, PageByAddressReportsAfterStatus200Only) {
  ASSERT_EQ(RunTool("ip"), 0) << ReadFile(dir_.path() / "tool.out");
  ASSERT_EQ(Calls().size(), 1U) << ReadFile(dir_.path() / "tool.out");
  // The temporary stream is closed at the end of this statement, so the switch is fully written
  // before the tool starts again.
  std::ofstream(state_ / "web-control.json")
      << R"({"ipweb": {"/web/pro/": {"status": 503, "body": "busy"}}})";
  ASSERT_EQ(RunTool("ip"), 0) << ReadFile(dir_.path() / "tool.out");
  // The call log still holds the first run's report, so a report sent after the 503 would make
  // this 2.
  EXPECT_EQ(Calls().size(), 1U);
}

}  // namespace
}  // namespace pelmo::test
