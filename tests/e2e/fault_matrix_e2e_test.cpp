// The fault matrix of the real binary: one row per way the network, the
// servers, the disk or the input can misbehave. Each row arranges the fault
// against a running pelmo-lab, runs the action that meets it, and checks the
// label the user sees, the check record the backend received, the log line,
// the exit status, and that nothing crashed or was left half-written.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/tool_process.hpp"
#include "support/lab_process.hpp"
#include "support/loopback_listener.hpp"
#include "support/net_namespace.hpp"

namespace pelmo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::Lines;
using test::ReadFile;
using test::RunTool;
using test::TempDir;
using test::ToolRun;

// SetUp puts this key in the lab's environment and Run hands the same one to the tool, so both
// sides hold one key.
constexpr const char* kKey = "matrix#Key-01";
// The "web" rows file their faults in web-control.json under this path, and the redirect row also
// uses it as the target.
constexpr const char* kContentPage = "/webs/pro/pl_windows/0.9.9.40_beta";
constexpr const char* kInstallerPath = "/vclient/pro/windows/1.1.4/VeltraClient_1.1.4.exe";
// 65536 bytes, larger than both the 1000 bytes of the cut-short row and the 48k (49152 bytes) disk
// of the disk-full row, so those two faults strike while the body is being saved.
constexpr unsigned long long kInstallerSize = 64 * 1024;

// A network namespace of this test with only a loopback interface that does
// not answer echo requests and reaches no name server.
class SilentNamespace {
 public:
  // The && keeps sysctl from being run for a namespace that is not ok, and a failed sysctl leaves
  // ok_ false. Ignoring echo requests silences ping alone; TCP over the loopback is not affected
  // by it.
  SilentNamespace() : ns_("pelmo-matrix", true) {
    ok_ = ns_.ok() && ns_.Exec("sysctl -w net.ipv4.icmp_echo_ignore_all=1") == 0;
  }
  [[nodiscard]] bool ok() const { return ok_; }
  // Goes in front of the tool's command line. The lab runs outside the namespace, so its backend
  // cannot be reached from a run started this way, and rows using this wrapper expect no record.
  [[nodiscard]] std::vector<std::string> Wrapper() const { return {"ip", "netns", "exec", ns_.name()}; }

 private:
  test::NetNamespace ns_;
  bool ok_ = false;
};

// What one row arranges before the run and finds after it.
struct Stage {
  // Borrowed from the fixture, which keeps the lab alive for all rows of a test.
  const test::Lab* lab = nullptr;
  std::string work;  // the working folder
  std::string home;  // the user's home
  // An entry with an empty value is dropped before the run, so a row can take a default away by
  // blanking it.
  std::map<std::string, std::string> env;
  std::vector<std::string> wrapper;
  // Written out for each row even when it stays {}, which clears what the row before had arranged.
  Json web = Json::object();                   // web-control.json
  Json backend = Json::object();               // backend-control.json
  std::chrono::steady_clock::duration took{};  // how long the run took
};

// The rows use designated initializers, which C++ accepts only in declaration order, so a moved
// field means reordering the rows too. An empty text, record or function means that nothing is
// checked or arranged for it.
struct Row {
  const char* fault;
  std::vector<std::string> args;
  // Called once the defaults are in the Stage and before anything is written or started, so it may
  // replace hosts, the home, the wrapper or the control data.
  std::function<void(Stage&)> arrange;
  // Compared in each row, so a row that leaves it out asserts status 0 even where the check it
  // runs has failed.
  int exit_code = 0;
  // A stdout line that must be there (the whole line), or its beginning when it ends in "…".
  std::string label;
  // The record the backend received last: key and value (or value prefix ending in "…").
  std::optional<std::pair<std::string, std::string>> record;
  // A piece of the tool log, of the support log or of standard error/output.
  std::string tool_log, support_log, err, out;
  // Extra checks on the folders after the run.
  std::function<void(const Stage&)> after;
};

// "web is 404" has to equal the text in full, while "pelmo web error …" accepts whatever follows
// "pelmo web error ", including nothing.
bool Matches(const std::string& text, const std::string& expected) {
  const std::string ellipsis = "…";
  // The ellipsis is several bytes in UTF-8, so its length is taken from the string. The size test
  // comes first because the unsigned subtraction would wrap on a shorter text.
  if (expected.size() >= ellipsis.size() &&
      expected.compare(expected.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    return text.rfind(expected.substr(0, expected.size() - ellipsis.size()), 0) == 0;
  }
  return text == expected;
}

// The lab is running while its control files change. Renaming a finished file within the same
// folder replaces the old one in one step, so a reader sees either the old or the new JSON and not
// a piece of it.
void WriteJson(const fs::path& path, const Json& j) {
  test::WriteFile(path.string() + ".tmp", j.dump());
  fs::rename(path.string() + ".tmp", path);
}

// Directory order is unspecified, so callers may search the joined text for a piece but must not
// rely on the order of lines from different files.
std::string ReadAllLogs(const std::string& folder) {
  std::string all;
  std::error_code ec;
  // A log folder that was not created gives an empty text, so the caller's expectation fails with
  // its own message instead of an exception.
  if (!fs::exists(folder, ec)) return all;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file() && e.path().extension() == ".log") all += ReadFile(e.path());
  }
  return all;
}

// Google Test builds a new fixture for each TEST_F, so a test has one lab shared by its rows,
// while the working folder and home are new in each Run.
class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PELMO_SIGNING_KEY", kKey, 1);
    // The key has to be in this process's environment by the time the lab is started, and is
    // removed right after. The tool gets it through Stage::env instead.
    lab_ = std::make_unique<test::Lab>(kInstallerSize);
    ::unsetenv("PELMO_SIGNING_KEY");
    // A fatal failure here makes Google Test skip the test body, so Run can rely on lab_ and
    // urls_.
    ASSERT_TRUE(lab_->ok());
    urls_ = Json::parse(ReadFile(lab_->state_dir() + "/backend-urls.json"));
  }

  // Builds the defaults, lets the row change them, publishes the faults to the lab, runs the tool
  // once and then compares. An ASSERT in here leaves this function only: the remaining checks of
  // the row are skipped, but the caller's loop goes on to the next row.
  void Run(const Row& row) {
    // Adds the row's name to each failure below, as all rows share the same assertion lines.
    SCOPED_TRACE(row.fault);
    TempDir work;
    TempDir home;
    Stage s;
    s.lab = lab_.get();
    s.work = fs::canonical(work.path()).string();
    s.home = home.str();
    // Reports go to the backend over plain HTTP, so a row that breaks TLS
    // still shows what was recorded.
    s.env = {{"PELMO_CONTENT_HOST", lab_->content()},
             {"PELMO_REFERENCE_HOST", lab_->reference()},
             {"PELMO_IP_WEB_ADDRESS", lab_->ipweb()},
             {"PELMO_API_PRODUCTION", urls_.at("PELMO_API_TEST").get<std::string>()},
             {"PELMO_SIGNING_KEY", kKey},
             {"SSL_CERT_FILE", lab_->ca_file()}};
    // Has to stay between the defaults above, which it may overwrite, and the clean-up and file
    // writes below, which use its result.
    if (row.arrange) row.arrange(s);
    // erase returns the following entry, so the loop header does not advance; advancing there as
    // well would skip an entry.
    for (auto it = s.env.begin(); it != s.env.end();)
      it = it->second.empty() ? s.env.erase(it) : std::next(it);
    // Both control files must be in place before the tool starts, since its first request may
    // already be the one meant to fail.
    WriteJson(fs::path(lab_->state_dir()) / "web-control.json", s.web);
    WriteJson(fs::path(lab_->state_dir()) / "backend-control.json", s.backend);
    std::error_code ec;
    // Without this, a report from an earlier row could be taken for this one's. The error code
    // keeps a failed removal from throwing, and a missing file is no error.
    fs::remove(lab_->state_dir() + "/backend-calls.jsonl", ec);

    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = RunTool(s.work, s.home, s.env, row.args, s.wrapper);
    // Covers the whole process, start-up included, and is set before the row's after function
    // reads it.
    s.took = std::chrono::steady_clock::now() - started;
    const std::string context = "stdout:\n" + run.out + "\nstderr:\n" + run.err;
    EXPECT_EQ(run.exit_code, row.exit_code) << context;
    // Sanitizer reports carry this word in their names, so in an instrumented build a memory error
    // fails the row even if the labels and exit status are right.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << context;
    if (!row.label.empty()) {
      const auto lines = Lines(run.out);
      // One matching line is enough, because start-up may print lines of its own.
      EXPECT_TRUE(
          std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return Matches(l, row.label); }))
          << "label " << row.label << "\n"
          << context;
    }
    if (row.record) {
      // Overwritten by each later report, so the last one in the file is what gets compared.
      std::optional<Json> last;
      for (const auto& line : Lines(ReadFile(lab_->state_dir() + "/backend-calls.jsonl"))) {
        const Json call = Json::parse(line);
        // Other backend calls are logged in the same file and carry no check record.
        if (call.at("path") != "clientError") continue;
        // The form is a list of name and value pairs. The value of error_info is itself JSON text
        // inside a string, hence the second parse.
        for (const auto& field : call.at("form")) {
          if (field.at(0) == "error_info") last = Json::parse(field.at(1).get<std::string>());
        }
      }
      ASSERT_TRUE(last.has_value()) << "no report reached the backend\n" << context;
      const auto value = last->find(row.record->first);
      // Stops the row before the end iterator would be dereferenced below.
      ASSERT_NE(value, last->end()) << last->dump();
      // The type test comes first because get<std::string>() throws on a value that is not a
      // string.
      EXPECT_TRUE(value->is_string() && Matches(value->get<std::string>(), row.record->second))
          << row.record->first << ": " << value->dump();
    }
    if (!row.tool_log.empty()) {
      // The tool log lives under the user's home and the support log under the working folder.
      // s.home is read rather than home, as a row may have moved it.
      const std::string log = ReadAllLogs(s.home + "/Desktop/Pelmo检测/logs");
      EXPECT_NE(log.find(row.tool_log), std::string::npos) << row.tool_log << "\n" << log;
    }
    if (!row.support_log.empty()) {
      const std::string log = ReadAllLogs(s.work + "/logs");
      EXPECT_NE(log.find(row.support_log), std::string::npos) << row.support_log << "\n" << log;
    }
    // A piece anywhere in the text is enough here, unlike the label, which is matched against
    // whole lines.
    if (!row.err.empty()) {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << row.err << "\n" << context;
    }
    if (!row.out.empty()) {
      EXPECT_NE(run.out.find(row.out), std::string::npos) << row.out << "\n" << context;
    }
    // Runs while the temporary folders are still in scope, so it can look at the files the run
    // left.
    if (row.after) row.after(s);
  }

  // A pointer, so that SetUp can choose the moment of construction, after the key is set.
  std::unique_ptr<test::Lab> lab_;
  Json urls_;
};

// The file name repeats the last part of kInstallerPath; the two must change together. The path
// follows s.home as it is at the time of the call.
std::string Installer(const Stage& s) { return s.home + "/Desktop/Pelmo检测/VeltraClient_1.1.4.exe"; }

using Record = std::pair<std::string, std::string>;

// Each row names only what it checks; the rest keeps its empty default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

TEST_F(FaultMatrix, EachFaultEndsInItsTextsAndNothingHalfDone) {
  // The status is captured by value because the returned function is called later, from Run, when
  // this parameter is gone. content_status(404) makes the lab answer the content page with 404 and
  // the body "no".
  const auto content_status = [](int status) {
    return [status](Stage& s) { s.web["content"][kContentPage] = {{"status", status}, {"body", "no"}}; };
  };
  // Creates the conf folder itself, since a row starts with an empty working folder. Both strings
  // are copied into the returned function for the same reason as above.
  const auto conf_file = [](std::string name, std::string text) {
    return [name, text](Stage& s) {
      fs::create_directories(s.work + "/conf");
      test::WriteFile(s.work + "/conf/" + name, text);
    };
  };
  // Paired with a tool_log text from the decoded JSON: the body must be readable in one log and
  // must have raised no parse failure in the other.
  const auto no_unreadable_reply = [](const Stage& s) {
    EXPECT_EQ(ReadAllLogs(s.work + "/logs").find("接口返回结果解析失败"), std::string::npos);
  };
  const std::vector<Row> rows = {
      {.fault = "backend down (nothing listens: connection refused)",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             // The port is picked when the row is arranged, shortly before the run. With no HTTP
             // answer at all the logs show status 0, where the next row shows 503.
             s.env["PELMO_API_PRODUCTION"] = "http://127.0.0.1:" + std::to_string(test::ClosedPort());
           },
       .label = "dns flush",
       .tool_log = "通过接口提交日志失败 0",
       .support_log = "http 状态异常0"},
      {.fault = "backend answers 503",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             s.backend["*"] = {{"status", 503}};
           },
       .label = "dns flush",
       .tool_log = "通过接口提交日志失败 503",
       .support_log = "http 状态异常503"},
      {.fault = "backend reply is not JSON",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             s.backend["*"] = {{"body", "<html>busy</html>"}};
           },
       .label = "dns flush",
       .tool_log = "接口提交日志结果： <html>busy</html>",
       .support_log = "接口返回结果解析失败"},
      {.fault = "backend errcode not 0",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             s.backend["*"] = {{"errcode", 7}, {"message", "no thanks"}};
           },
       .label = "dns flush",
       .tool_log = "接口提交日志结果：",
       .support_log = "接口返回 no thanks"},
      {.fault = "TLS certificate from an unknown CA",
       .args = {"--run", "web"},
       .arrange = [](Stage& s) { s.env["SSL_CERT_FILE"] = ""; },
       .label = "pelmo web error 0",
       .record = Record{"cdn_web", "访问Pelmoweb报错 …"},
       .tool_log = "访问Pelmoweb报错 "},
      {.fault = "more than 10 redirects",
       .args = {"--run", "web"},
       .arrange =
           [](Stage& s) {
             // The page redirects to itself, so the chain has no end and the client's own limit
             // has to stop it.
             s.web["content"][kContentPage] = {{"redirect", kContentPage}};
           },
       .label = "pelmo web error …",
       .record = Record{"cdn_web", "访问Pelmoweb报错 …"},
       .tool_log = "访问Pelmoweb报错 "},
      {.fault = "content page 404",
       .args = {"--run", "web"},
       .arrange = content_status(404),
       .label = "web is 404",
       .record = Record{"cdn_web", "返回状态 404"},
       .tool_log = "访问Pelmoweb返回 404"},
      {.fault = "content page 500",
       .args = {"--run", "web"},
       .arrange = content_status(500),
       .label = "web is 500",
       .record = Record{"cdn_web", "返回状态 500"},
       .tool_log = "访问Pelmoweb返回 500"},
      {.fault = "page by address 503",
       .args = {"--run", "ip"},
       .arrange =
           [](Stage& s) {
             s.web["ipweb"]["*"] = {{"status", 503}};
           },
       .label = "get web to ip is 503"},
      {.fault = "installer 404: nothing on disk",
       .args = {"--run", "down"},
       .arrange =
           [](Stage& s) {
             // The error reply has to be recognised before anything is saved, or its body would
             // end up under the installer's name.
             s.web["content"][kInstallerPath] = {{"status", 404}};
           },
       .label = "down package check url : 404",
       .record = Record{"zk_down", "未通过 check url : 404"},
       .tool_log = "check url : 404",
       .after = [](const Stage& s) { EXPECT_FALSE(fs::exists(Installer(s))); }},
      {.fault = "installer body cut short: the partial file stays",
       .args = {"--run", "down"},
       .arrange =
           [](Stage& s) {
             s.web["content"][kInstallerPath] = {{"cut_after", 1000}};
           },
       .label = "down package 文件保存出错: …",
       .record = Record{"zk_down", "未通过 文件保存出错: …"},
       .tool_log = "文件保存出错: ",
       .after =
           [](const Stage& s) {
             // On a missing file this overload returns the largest uintmax_t instead of throwing.
             // That value is not below 65536, so the comparison also fails when no partial file
             // was kept.
             std::error_code ec;
             EXPECT_LT(fs::file_size(Installer(s), ec), kInstallerSize);
           }},
      {.fault = "unwritable home (a plain file)",
       .args = {"--run", "disk"},
       .arrange =
           [](Stage& s) {
             // The home becomes a regular file, so no folder can be made beneath it. Unlike
             // permission bits, this also stops a run as root.
             s.home += "/plain";
             test::WriteFile(s.home, "x");
           },
       .exit_code = 1,
       .err = "Failed to open error log file: "},
      {.fault = "LogPath naming a plain file",
       .args = {"--run", "disk"},
       .arrange =
           [](Stage& s) {
             fs::create_directories(s.work + "/conf");
             test::WriteFile(s.work + "/plain", "x");
             test::WriteFile(s.work + "/conf/config.yaml", "LogPath: " + s.work + "/plain\n");
           },
       .exit_code = 1,
       .err = "目录创建失败"},
      {.fault = "broken YAML in config.yaml",
       .args = {"--run", "dotnet"},
       .arrange = conf_file("config.yaml", "lang: [unclosed\n"),
       .label = ".NET 版本获取失败",
       .out = "err: yaml: line ",
       .after =
           [](const Stage& s) {
             // The unreadable configuration yields no LogPath, yet the support log must still get
             // its folder.
             EXPECT_TRUE(fs::exists(s.work + "/logs")) << "the default support log folder";
           }},
      {.fault = "wrong-kind YAML in email.yaml",
       .args = {"--run", "dotnet"},
       .arrange = conf_file("email.yaml", "host: h\nport: abc\n"),
       .label = ".NET 版本获取失败",
       .err = "邮件配置获取失败",
       .out = "err: yaml: "},
      {.fault = "backend reply compressed with gzip",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             s.backend["*"] = {{"gzip", true}};
           },
       .label = "dns flush",
       .tool_log = "\"message\": \"ok\"",
       .after = no_unreadable_reply},
      {.fault = "backend reply compressed with deflate",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             s.backend["*"] = {{"deflate", true}};
           },
       .label = "dns flush",
       .tool_log = "\"message\": \"ok\"",
       .after = no_unreadable_reply},
      {.fault = "backend reply says gzip and is not",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             s.backend["*"] = {{"content_encoding", "gzip"}, {"body", "<html>busy</html>"}};
           },
       .label = "dns flush",
       // The body as it came, in the parse failure's line.
       .support_log = "接口返回结果解析失败 "},
      {.fault = "backend reply says gzip and is not: the raw body is logged",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             // The same fault as in the row above. A Row holds one support_log text, so the
             // failure line and the raw body are checked in separate runs.
             s.backend["*"] = {{"content_encoding", "gzip"}, {"body", "<html>busy</html>"}};
           },
       .label = "dns flush",
       .support_log = "\n <html>busy</html> "},
      {.fault = "proxy refusing CONNECT (407) on the way to the installer",
       .args = {"--run", "down"},
       .arrange =
           [](Stage& s) {
             s.env["https_proxy"] = s.lab->proxy_url();
             // Both spellings name a host no request goes to, so the content host is not exempted
             // from the proxy. Reports use plain HTTP, which https_proxy does not cover, and so
             // the record still arrives.
             s.env["no_proxy"] = s.env["NO_PROXY"] = "pelmo.invalid";
             s.web["proxy"] = {{"refuse", 407}};
             // An installer is already there before the run, to show that a refused tunnel neither
             // truncates nor removes it.
             fs::create_directories(fs::path(Installer(s)).parent_path());
             test::WriteFile(Installer(s), "an earlier installer");
           },
       // curl's own text: the proxy's 407 is not the server's answer.
       .label = "down package check url : CONNECT tunnel failed, response 407…",
       .record = Record{"zk_down", "未通过 check url : CONNECT tunnel failed, response 407…"},
       .tool_log = "check url : CONNECT tunnel failed",
       .after =
           [](const Stage& s) {
             EXPECT_EQ(ReadFile(Installer(s)), "an earlier installer");
             // Shows that the failure came by way of the proxy and not from a direct connection.
             const auto asked = s.lab->ProxyRequests();
             EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& l) {
               return l.rfind("CONNECT ", 0) == 0;
             })) << "the download did not go to the proxy";
           }},
      {.fault = "IPv6 target",
       .args = {"--run", "ping"},
       .arrange = [](Stage& s) { s.env["PELMO_CONTENT_HOST"] = "[::1]:443"; },
       .label = "ping ::1",
       .record = Record{"pl_ping", "通过"},
       .tool_log = "::1 ping 通过"},
  };
  for (const Row& row : rows) Run(row);
}

// The rows that need a network namespace or a mount namespace of their own.
TEST_F(FaultMatrix, FaultsMadeInNamespaces) {
  // Declared ahead of the rows because their functions capture it by reference and use it during
  // Run.
  SilentNamespace ns;
  if (!ns.ok()) GTEST_SKIP() << "cannot make a network namespace (needs root and ip)";
  const std::vector<Row> rows = {
      {.fault = "content server and reference site silent to ICMP",
       .args = {"--run", "ping"},
       .arrange =
           [&](Stage& s) {
             s.wrapper = ns.Wrapper();
             // Inside the namespace this is its own loopback: the address is reachable, but the
             // echo requests get no reply.
             s.env["PELMO_CONTENT_HOST"] = "127.0.0.1";
             s.env["PELMO_REFERENCE_HOST"] = "127.0.0.1";
           },
       .label = "ping 127.0.0.1  fail",
       .tool_log = "127.0.0.1 ping 失败"},
      {.fault = "a name that does not resolve",
       .args = {"--run", "web"},
       .arrange =
           [&](Stage& s) {
             s.wrapper = ns.Wrapper();
             s.env["PELMO_CONTENT_HOST"] = "pelmo-content.invalid";
             s.env["PELMO_REFERENCE_HOST"] = "pelmo-reference.invalid";
           },
       .label = "pelmo web error 0",
       .tool_log = "访问Pelmoweb报错 "},
      {.fault = "disk full during the download",
       .args = {"--run", "down"},
       .arrange =
           [](Stage& s) {
             // The folder must exist first, as it is the mount point. sh takes the argument after
             // the script as $0, here the Desktop path, and the tool's command line as "$@"; exec
             // then makes the tool's exit status the one seen. The 48k mount is visible only in
             // that mount namespace, so neither the tool log nor the partial installer can be read
             // from here. The network is unchanged, so the record still reaches the backend.
             fs::create_directories(s.home + "/Desktop");
             s.wrapper = {"unshare",
                          "-m",
                          "--propagation",
                          "private",
                          "sh",
                          "-c",
                          "mount -t tmpfs -o size=48k tmpfs \"$0\" && exec \"$@\"",
                          s.home + "/Desktop"};
           },
       .label = "down package 文件保存出错: …",
       .record = Record{"zk_down", "未通过 文件保存出错: …"}},
  };
  for (const Row& row : rows) Run(row);
}

// A server that takes the connection and never answers: the download gives
// up at the connect limit every request shares, TLS handshake included (set
// low here; the GET probe's and the backend calls' overall limits are tested
// on the clients with a shortened limit).
TEST_F(FaultMatrix, ServerThatNeverAnswersEndsTheDownloadAtItsConnectLimit) {
  const test::SilentListener silent;
  // Port 0 would mean there is no listener, and the row would then test something else.
  ASSERT_NE(silent.port(), 0);
  Run({.fault = "content server accepts and never answers",
       .args = {"--run", "down"},
       .arrange =
           [&](Stage& s) {
             s.env["PELMO_CONTENT_HOST"] = "127.0.0.1:" + std::to_string(silent.port());
             // 2000 ms here is the lower bound checked after the run.
             s.env["PELMO_CONNECT_TIMEOUT_MS"] = "2000";
           },
       .label = "down package check url : …",
       .record = Record{"zk_down", "未通过 check url : …"},
       .after =
           [](const Stage& s) {
             // Ending sooner than 2 s would mean the connection failed for another reason than the
             // limit. The upper bound leaves room for start-up and reporting on a slow machine.
             EXPECT_GE(s.took, std::chrono::seconds(2));
             EXPECT_LT(s.took, std::chrono::seconds(20));
             EXPECT_FALSE(fs::exists(Installer(s)));
           }});
}

}  // namespace
}  // namespace pelmo
