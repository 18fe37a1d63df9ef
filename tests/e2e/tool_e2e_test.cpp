// The real pelmo-netcheck binary against a running pelmo-lab: the automatic
// check's card and exit status, the reports the backend received, and the
// start-up and command-line failures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../net/net_fixture.hpp"

namespace pelmo {
namespace {

using Json = nlohmann::json;
using testing::TempDir;

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the tool in `cwd` with HOME=`home`, the given extra environment and
// arguments; PELMO_* variables of the test's own environment are not passed.
ToolRun RunTool(const std::string& cwd, const std::string& home, const std::map<std::string, std::string>& extra,
                std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("PELMO_", 0) != 0 && entry.rfind("HOME=", 0) != 0 && entry.rfind("SSL_CERT_FILE=", 0) != 0) {
      env.push_back(entry);
    }
  }
  env.push_back("HOME=" + home);
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), PELMO_TOOL_BIN);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string out_path = cwd + "/.stdout";
  const std::string err_path = cwd + "/.stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  ToolRun run;
  if (::posix_spawn(&pid, PELMO_TOOL_BIN, &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  run.out = testing::ReadFile(out_path);
  run.err = testing::ReadFile(err_path);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

constexpr const char* kKey = "e2e#Key-01";

class ToolAgainstLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PELMO_SIGNING_KEY", kKey, 1);
    lab_ = std::make_unique<testing::Lab>(64 * 1024);
    ::unsetenv("PELMO_SIGNING_KEY");
    ASSERT_TRUE(lab_->ok());
    Json urls = Json::parse(testing::ReadFile(lab_->state_dir() + "/backend-urls.json"));
    env_ = {{"PELMO_CONTENT_HOST", lab_->content()},
            {"PELMO_REFERENCE_HOST", lab_->reference()},
            {"PELMO_IP_WEB_ADDRESS", lab_->ipweb()},
            {"PELMO_API_PRODUCTION", urls.at("PELMO_API_PRODUCTION").get<std::string>()},
            {"PELMO_SIGNING_KEY", kKey},
            {"SSL_CERT_FILE", lab_->ca_file()}};
  }

  std::vector<Json> Reports() const {
    std::vector<Json> out;
    for (const auto& line : Lines(testing::ReadFile(lab_->state_dir() + "/backend-calls.jsonl"))) {
      Json call = Json::parse(line);
      if (call.at("path") == "clientError") out.push_back(call);
    }
    return out;
  }

  static Json RecordOf(const Json& call) {
    for (const auto& field : call.at("form")) {
      if (field.at(0) == "error_info") return Json::parse(field.at(1).get<std::string>());
    }
    return nullptr;
  }

  TempDir work_;
  std::unique_ptr<testing::Lab> lab_;
  std::map<std::string, std::string> env_;
};

TEST_F(ToolAgainstLab, AutomaticCheckPrintsTheCardAndReportsThreeTimes) {
  ToolRun run = RunTool(work_.str(), work_.str(), env_, {"--auto"});
  std::vector<std::string> lines = Lines(run.out);
  auto card = std::find(lines.begin(), lines.end(), "本地网络检测结果");
  ASSERT_NE(card, lines.end()) << run.out << run.err;
  std::vector<std::string> rows(card + 2, lines.end());
  // This machine has no registry and no .NET Framework: those two fail.
  std::vector<std::string> expected = {"关闭代理\t未通过", "未获取到.NET版本\t未通过", "ping pelmo success \t通过",
                                       "down package\t通过", "pelmo webPage sucess\t通过", "通过IP访问Pelmo网页\t通过",
                                       "磁盘检测\t通过"};
  EXPECT_EQ(rows, expected) << run.out;
  EXPECT_EQ(run.exit_code, 2) << "a failed item gives exit status 2";
  // The snapshot's failed wmic run prints its error without a line break;
  // the first label still starts a line of its own, and that line break is
  // the only thing added.
  const std::string wmic = R"(exec: "wmic": executable file not found in $PATH)";
  EXPECT_NE(run.out.find(wmic + "\n开始自动检测网络环境，请稍等。。。\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\n\n"), std::string::npos) << "no empty line: " << run.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "检测完成"), lines.end());
  EXPECT_TRUE(std::filesystem::exists(work_.str() + "/Desktop/Pelmo检测/VeltraClient_1.1.4.exe"));

  // After the 200 by address, after the DNS step, and at the end.
  std::vector<Json> reports = Reports();
  ASSERT_EQ(reports.size(), 3U);
  std::vector<std::vector<std::string>> keys;
  for (const auto& r : reports) {
    EXPECT_TRUE(r.at("signature_ok").get<bool>());
    EXPECT_EQ(r.at("form").size(), 17U);
    std::vector<std::string> k;
    const Json record = RecordOf(r);
    for (auto it = record.begin(); it != record.end(); ++it) k.push_back(it.key());
    keys.push_back(k);
  }
  EXPECT_EQ(keys[0], (std::vector<std::string>{"cdn_web", "ip_web", "pl_ping", "system", "zk_down"}));
  EXPECT_EQ(keys[1], (std::vector<std::string>{"DNS_Clear", "cdn_web", "ip_web", "pl_ping", "system", "zk_down"}));
  EXPECT_EQ(keys[2], (std::vector<std::string>{".net", "DNS_Clear", "cdn_web", "diskCheck", "ip_web", "isRun",
                                               "pl_ping", "system", "zk_down"}));
  Json system = RecordOf(reports[2]).at("system");
  EXPECT_TRUE(system.at("os").is_string());
  EXPECT_TRUE(system.at("CpuNum").is_number());
  EXPECT_EQ(system.at("disk").at(0).at("path"), "C:");
}

TEST_F(ToolAgainstLab, PageByAddressFailingSendsNoReport) {
  lab_->Switch({{"ipweb", {{"*", {{"status", 503}}}}}});
  ToolRun run = RunTool(work_.str(), work_.str(), env_, {"--run", "ip"});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_FALSE(Lines(run.out).empty());
  EXPECT_EQ(Lines(run.out).back(), "get web to ip is 503");
  EXPECT_TRUE(Reports().empty());
}

TEST(ToolStartup, UnwritableDesktopEndsWithStatusOne) {
  TempDir work;
  std::ofstream(work.str() + "/not-a-folder") << "x";
  ToolRun run = RunTool(work.str(), work.str() + "/not-a-folder", {}, {"--run", "disk"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("Failed to open error log file: "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("磁盘"), std::string::npos) << "no action runs";
}

TEST(ToolStartup, UnknownActionRunsNothing) {
  TempDir work;
  ToolRun run = RunTool(work.str(), work.str(), {}, {"--run", "disk,bogus"});
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(work.str() + "/conf")) << "nothing started";
}

}  // namespace
}  // namespace pelmo
