// The fault matrix of the Windows build under Wine: the faults whose handling
// takes Windows' own paths (Schannel's certificate checks, the wide-character
// file calls, the system's error texts). Each row arranges the fault against a
// pelmo-lab on this machine's loopback, runs the action that meets it, and
// checks the label the user sees, the check record the backend received and
// what is left on disk. Run by scripts/test-windows-tool as a standard user,
// which passes besides PELMO_WINDOWS_TOOL and PELMO_WINE_PROFILE:
//   PELMO_WINE_SMALL_DISK  a folder on a small file system (48 KiB) that the
//                          user may write, for the disk-full row
// Texts of the system (file errors, TLS failures) are Wine's; where real
// Windows words them otherwise the row says so.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/backend_calls.hpp"
#include "support/closed_port.hpp"
#include "support/dropping_listener.hpp"
#include "support/lab_process.hpp"
#include "wine/wine_run.hpp"

namespace pelmo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::Lines;
using test::ReadFile;
using test::TempDir;
using wine::Env;
using wine::Localhost;
using wine::RunUnderWine;
using wine::WineRun;
using wine::WinPath;

constexpr const char* kKey = "wine-matrix#Key-03";
constexpr const char* kInstallerPath = "/vclient/pro/windows/1.1.4/VeltraClient_1.1.4.exe";
constexpr unsigned long long kInstallerSize = 64 * 1024;
constexpr const char* kInstaller = "VeltraClient_1.1.4.exe";

// What one row arranges before the run and finds after it.
struct Stage {
  fs::path work;  // the working folder
  fs::path home;  // the tool's folder on the Wine user's desktop
  std::map<std::string, std::string> env;
  Json web = Json::object();      // web-control.json
  Json backend = Json::object();  // backend-control.json
  WineRun run;                    // what the run printed
};

using Record = std::pair<std::string, std::string>;

struct Row {
  const char* fault;
  std::vector<std::string> args;
  std::function<void(Stage&)> arrange;
  int exit_code = 0;
  // A stdout line that must be there (the whole line), or its beginning when it ends in "…".
  std::string label;
  // The record the backend received last: key and value (or value prefix ending in "…").
  std::optional<Record> record;
  // A piece of that record value, of the tool log, of the support log, of standard error/output.
  std::string record_has, tool_log, support_log, err, out;
  // Checks on the folders after the run.
  std::function<void(const Stage&)> after;
};

bool Matches(const std::string& text, const std::string& expected) {
  const std::string ellipsis = "…";
  if (expected.size() >= ellipsis.size() &&
      expected.compare(expected.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
    return text.rfind(expected.substr(0, expected.size() - ellipsis.size()), 0) == 0;
  }
  return text == expected;
}

void WriteJson(const fs::path& path, const Json& j) {
  test::WriteFile(path.string() + ".tmp", j.dump());
  fs::rename(path.string() + ".tmp", path);
}

std::string ReadAllLogs(const fs::path& folder) {
  std::string all;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return all;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file() && e.path().extension() == ".log") all += ReadFile(e.path());
  }
  return all;
}

// The names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FaultMatrixUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("PELMO_WINDOWS_TOOL").empty()) << "PELMO_WINDOWS_TOOL names the program to test";
    ASSERT_FALSE(profile_.empty()) << "PELMO_WINE_PROFILE names the Wine user's profile folder";
    ::setenv("PELMO_SIGNING_KEY", kKey, 1);
    lab_ = std::make_unique<test::Lab>(kInstallerSize);
    ::unsetenv("PELMO_SIGNING_KEY");
    ASSERT_TRUE(lab_->ok());
    urls_ = Json::parse(ReadFile(lab_->state_dir() + "/backend-urls.json"));
  }

  [[nodiscard]] fs::path HomeFolder() const {
    return fs::path(profile_) / "Desktop" / fs::path(u8"Pelmo检测");
  }

  void Run(const Row& row) {
    SCOPED_TRACE(row.fault);
    TempDir root;
    Stage s;
    // A working folder whose name holds Chinese characters and a blank.
    s.work = root.path() / fs::path(u8"工作 目录");
    fs::create_directories(s.work);
    s.home = HomeFolder();
    // What earlier rows left on the desktop goes (a link goes, not its target).
    std::error_code ec;
    fs::remove_all(s.home, ec);
    // Reports go to the backend over plain HTTP, so a row that breaks TLS
    // still shows what was recorded.
    s.env = {{"PELMO_CONTENT_HOST", Localhost(lab_->content())},
             {"PELMO_REFERENCE_HOST", Localhost(lab_->reference())},
             {"PELMO_IP_WEB_ADDRESS", lab_->ipweb()},
             {"PELMO_API_PRODUCTION", urls_.at("PELMO_API_TEST").get<std::string>()},
             {"PELMO_SIGNING_KEY", kKey},
             {"SSL_CERT_FILE", WinPath(lab_->ca_file())}};
    if (row.arrange) row.arrange(s);
    for (auto it = s.env.begin(); it != s.env.end();)
      it = it->second.empty() ? s.env.erase(it) : std::next(it);
    WriteJson(fs::path(lab_->state_dir()) / "web-control.json", s.web);
    WriteJson(fs::path(lab_->state_dir()) / "backend-control.json", s.backend);
    fs::remove(lab_->state_dir() + "/backend-calls.jsonl", ec);

    s.run = RunUnderWine(s.work.string(), s.env, row.args);
    const WineRun& run = s.run;
    const std::string context = "stdout:\n" + run.out + "\nstderr:\n" + run.err;
    EXPECT_EQ(run.exit_code, row.exit_code) << context;
    if (!row.label.empty()) {
      const auto lines = Lines(run.out);
      EXPECT_TRUE(
          std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return Matches(l, row.label); }))
          << "label " << row.label << "\n"
          << context;
    }
    if (row.record) {
      const std::vector<Json> reports = test::ReportsReceived(lab_->state_dir());
      ASSERT_FALSE(reports.empty()) << "no report reached the backend\n" << context;
      const Json last = test::RecordOf(reports.back());
      const auto value = last.find(row.record->first);
      ASSERT_NE(value, last.end()) << last.dump();
      ASSERT_TRUE(value->is_string()) << value->dump();
      EXPECT_TRUE(Matches(value->get<std::string>(), row.record->second))
          << row.record->first << ": " << value->dump();
      EXPECT_NE(value->get<std::string>().find(row.record_has), std::string::npos)
          << row.record->first << ": " << value->dump();
    }
    if (!row.tool_log.empty()) {
      const std::string log = ReadAllLogs(s.home / "logs");
      EXPECT_NE(log.find(row.tool_log), std::string::npos) << row.tool_log << "\n" << log;
    }
    if (!row.support_log.empty()) {
      const std::string log = ReadAllLogs(s.work / "logs");
      EXPECT_NE(log.find(row.support_log), std::string::npos) << row.support_log << "\n" << log;
    }
    if (!row.err.empty()) {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << row.err << "\n" << context;
    }
    if (!row.out.empty()) {
      EXPECT_NE(run.out.find(row.out), std::string::npos) << row.out << "\n" << context;
    }
    if (row.after) row.after(s);
    // The working folder gets its rights back for its removal.
    fs::permissions(s.work, fs::perms::owner_all, fs::perm_options::add, ec);
  }

  std::string profile_ = Env("PELMO_WINE_PROFILE");
  std::unique_ptr<test::Lab> lab_;
  Json urls_;
};

// Each row names only what it checks; the rest keeps its empty default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The page by name over HTTPS, with a certificate the tool must refuse. A
// second lab gives another CA and a certificate for another name; the
// backend stays on the first lab.
//
// Both rows name a CA file (SSL_CERT_FILE), so curl checks the chain and the
// name itself through the system's chain engine, as it does on Windows. With
// no CA file the check is left to Schannel, and Wine's Schannel accepts a
// certificate from an unknown CA where Windows refuses it
// (SEC_E_UNTRUSTED_ROOT): that case cannot be tested under Wine.
TEST_F(FaultMatrixUnderWine, CertificatesTheSystemRefuses) {
  const test::Lab other(kInstallerSize, {"--server-name", "pelmo-other.invalid"});
  ASSERT_TRUE(other.ok());
  const std::vector<Row> rows = {
      {.fault = "TLS certificate from an unknown CA (the CA file holds another one)",
       .args = {"--run", "web"},
       .arrange = [&other](Stage& s) { s.env["SSL_CERT_FILE"] = WinPath(other.ca_file()); },
       .label = "pelmo web error 0",
       .record = Record{"cdn_web", "访问Pelmoweb报错 …"},
       // The issuer is not in the CA file.
       .record_has = "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_PARTIAL_CHAIN",
       .tool_log = "访问Pelmoweb报错 "},
      {.fault = "TLS certificate for another name",
       .args = {"--run", "web"},
       .arrange =
           [&other](Stage& s) {
             s.env["PELMO_CONTENT_HOST"] = Localhost(other.content());
             s.env["SSL_CERT_FILE"] = WinPath(other.ca_file());
           },
       .label = "pelmo web error 0",
       .record = Record{"cdn_web", "访问Pelmoweb报错 …"},
       .record_has = "schannel: CertGetNameString() failed to match connection hostname (localhost) against "
                     "server certificate names",
       .tool_log = "访问Pelmoweb报错 "},
  };
  for (const Row& row : rows) Run(row);
}

TEST_F(FaultMatrixUnderWine, EachFaultEndsInItsTextsAndNothingHalfDone) {
  const std::string small_disk = Env("PELMO_WINE_SMALL_DISK");
  ASSERT_FALSE(small_disk.empty()) << "PELMO_WINE_SMALL_DISK names a folder on a small file system";
  const std::string earlier = "an earlier installer, kept byte for byte\r\n\x01\xff";
  const std::string broken_yaml = "lang: [unclosed\n";
  const std::vector<Row> rows = {
      {.fault = "backend down (nothing listens: connection refused)",
       .args = {"--run", "dns"},
       .arrange =
           [](Stage& s) {
             s.env["PELMO_API_PRODUCTION"] = "http://127.0.0.1:" + std::to_string(test::ClosedPort());
           },
       .tool_log = "通过接口提交日志失败 0",
       .support_log = "http 状态异常0",
       .after = [this](const Stage&) { EXPECT_TRUE(test::ReportsReceived(lab_->state_dir()).empty()); }},
      {.fault = "installer 404: the earlier installer stays byte for byte",
       .args = {"--run", "down"},
       .arrange =
           [&earlier](Stage& s) {
             s.web["content"][kInstallerPath] = {{"status", 404}};
             fs::create_directories(s.home);
             test::WriteFile((s.home / kInstaller).string(), earlier);
           },
       .label = "down package check url : 404",
       .record = Record{"zk_down", "未通过 check url : 404"},
       .tool_log = "check url : 404",
       .after =
           [&earlier](const Stage& s) {
             EXPECT_EQ(ReadFile(s.home / kInstaller), earlier);
             EXPECT_EQ(Listing(s.home), (std::vector<std::string>{kInstaller, "logs"}));
           }},
      {.fault = "disk full during the download (the tool's folder on a 48 KiB file system)",
       .args = {"--run", "down"},
       .arrange =
           [&small_disk](Stage& s) {
             std::error_code ec;
             for (const auto& e : fs::directory_iterator(small_disk, ec)) fs::remove_all(e.path(), ec);
             const fs::path target = fs::path(small_disk) / fs::path(u8"Pelmo检测");
             fs::create_directories(target);
             fs::create_directories(s.home.parent_path());
             fs::create_directory_symlink(target, s.home);
           },
       .label = "down package 文件保存出错: write C:\\users\\…",
       .record = Record{"zk_down", "未通过 文件保存出错: write C:\\users\\…"},
       // Under Wine the write that fills the disk succeeds short (WriteFile
       // returns fewer bytes, as the Linux write does; only the next one
       // fails with ERROR_DISK_FULL), and Wine's C runtime reports that
       // short write as EINVAL with no system code. Windows fails the write
       // itself: "There is not enough space on the disk."
       .record_has = "\\Desktop\\Pelmo检测\\VeltraClient_1.1.4.exe: Invalid argument",
       .after =
           [](const Stage& s) {
             // The part written stays, as on Linux; it is shorter than the installer.
             std::error_code ec;
             const auto size = fs::file_size(s.home / kInstaller, ec);
             EXPECT_FALSE(ec) << ec.message();
             EXPECT_LT(size, kInstallerSize);
           }},
      {.fault = "unwritable working folder (read-only for the user)",
       .args = {"--run", "disk"},
       .arrange = [](Stage& s) { fs::permissions(s.work, fs::perms::owner_read | fs::perms::owner_exec); },
       .exit_code = 1,
       .after =
           [](const Stage& s) {
             // In the system's words: Wine's text of ERROR_PATH_NOT_FOUND (Windows: "The
             // system cannot find the path specified.").
             const std::string work = WinPath(s.work.string());
             const std::string log = work + "/logs/Ostrel_" + wine::Today() + ".log";
             EXPECT_NE(s.run.err.find("Failed to open error log file: open " + log + ": Path not found.\n"),
                       std::string::npos)
                 << s.run.err;
             // ERROR_ACCESS_DENIED in Wine's words (Windows: "Access is denied."), not the
             // C runtime's "Permission denied".
             EXPECT_NE(s.run.err.find("目录创建失败 mkdir " + work + "/logs: Access denied.\n"),
                       std::string::npos)
                 << s.run.err;
             EXPECT_NE(s.run.out.find("open " + work + "/conf/email.yaml: Path not found.\n"),
                       std::string::npos)
                 << s.run.out;
             EXPECT_TRUE(Listing(s.work).empty()) << "nothing is written into the working folder";
           }},
      {.fault = "broken YAML in config.yaml",
       .args = {"--run", "dotnet"},
       .arrange =
           [&broken_yaml](Stage& s) {
             fs::create_directories(s.work / "conf");
             test::WriteFile((s.work / "conf" / "config.yaml").string(), broken_yaml);
           },
       .label = ".NET 版本4.8.09037",
       .out = "err: yaml: line ",
       .after =
           [&broken_yaml](const Stage& s) {
             EXPECT_EQ(ReadFile(s.work / "conf" / "config.yaml"), broken_yaml)
                 << "the broken file is left as it was";
             EXPECT_TRUE(fs::is_directory(s.work / "logs")) << "the default support log folder";
           }},
  };
  for (const Row& row : rows) Run(row);
}

// The connection trace after a failed page check, under Windows' own TLS
// library (Schannel) and socket errors: one trace line in the tool log after
// the step's own lines, naming the stage that failed and why.
std::vector<std::string> TraceLines(const std::string& log) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(log)) {
    if (line.find("连接诊断 ") != std::string::npos || line.find("connection trace ") != std::string::npos)
      found.push_back(line);
  }
  return found;
}

TEST_F(FaultMatrixUnderWine, FailedPageIsTracedToItsStage) {
  const test::Lab other(kInstallerSize, {"--server-name", "pelmo-other.invalid"});
  ASSERT_TRUE(other.ok());
  const int closed = test::ClosedPort();
  // One trace line, holding every piece, after the step's own error line.
  const auto traced = [this](std::vector<std::string> pieces) {
    return [this, pieces = std::move(pieces)](const Stage& s) {
      const std::string log = ReadAllLogs(s.home / "logs");
      const std::vector<std::string> lines = TraceLines(log);
      ASSERT_EQ(lines.size(), 1U) << log;
      std::cout << "trace under Wine: " << lines[0] << "\n";
      // "A|B": either piece (the words follow the interface's language).
      for (const std::string& piece : pieces) {
        const std::size_t bar = piece.find('|');
        const bool found = bar == std::string::npos
                               ? lines[0].find(piece) != std::string::npos
                               : lines[0].find(piece.substr(0, bar)) != std::string::npos ||
                                     lines[0].find(piece.substr(bar + 1)) != std::string::npos;
        EXPECT_TRUE(found) << piece;
      }
      EXPECT_LT(log.find("访问Pelmoweb"), log.find(lines[0])) << log;
    };
  };
  const std::vector<Row> rows = {
      {.fault = "TLS certificate from a CA the tool does not trust",
       .args = {"--run", "web"},
       .arrange = [&other](Stage& s) { s.env["SSL_CERT_FILE"] = WinPath(other.ca_file()); },
       .label = "pelmo web error 0",
       .after = traced(
           {"localhost", "TLS", "pelmo-lab throwaway CA 不受信任|pelmo-lab throwaway CA not trusted"})},
      {.fault = "nothing listens on the page's port",
       .args = {"--run", "web"},
       .arrange = [closed](Stage& s) { s.env["PELMO_CONTENT_HOST"] = "localhost:" + std::to_string(closed); },
       .label = "pelmo web error 0",
       // Appended, not "literal" + std::string: GCC 12 at -O3 flags that
       // temporary's copy as overlapping (-Wrestrict).
       .after = traced({"localhost", std::string(":")
                                         .append(std::to_string(closed))
                                         .append(" 失败|:")
                                         .append(std::to_string(closed))
                                         .append(" failed")})},
      {.fault = "the page answers 503",
       .args = {"--run", "web"},
       .arrange =
           [](Stage& s) {
             s.web["content"]["/webs/pro/pl_windows/0.9.9.40_beta"] = {{"status", 503}};
           },
       .label = "web is 503",
       .after = traced(
           {"localhost", "TLS", "颁发者 pelmo-lab throwaway CA|issuer pelmo-lab throwaway CA", "HTTP 503"})},
  };
  for (const Row& row : rows) Run(row);
}

// Every kind of request of the Windows build gives up a connection whose
// packets are dropped at the connect limit (set to 1 s here) instead of the
// system's minutes of retries, and its trace takes the step's own evidence:
// one trace line, with the step's failure, after the step's own lines.
TEST_F(FaultMatrixUnderWine, EveryRequestGivesUpAtTheConnectLimitOnADroppedPort) {
  const test::DroppingListener dropping;
  ASSERT_NE(dropping.port(), 0);
  const std::string port = std::to_string(dropping.port());
  using Clock = std::chrono::steady_clock;
  Clock::time_point started;
  // Arranges `variable` to point at the dropping port and starts the clock.
  const auto aim = [&](std::string variable, std::string value) {
    return [&, variable = std::move(variable), value = std::move(value)](Stage& s) {
      s.env[variable] = value;
      s.env["PELMO_CONNECT_TIMEOUT_MS"] = "1000";
      started = Clock::now();
    };
  };
  // Far below the system's own retries (about two minutes), above Wine's
  // start-up and the 1 s limit.
  const auto bounded = [&](std::string own_line) {
    return [&, own_line = std::move(own_line)](const Stage& s) {
      const auto took = Clock::now() - started;
      EXPECT_LT(took, std::chrono::seconds(60));
      std::cout << "dropped port under Wine: "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
      const std::string log = ReadAllLogs(s.home / "logs");
      const std::vector<std::string> lines = TraceLines(log);
      ASSERT_EQ(lines.size(), 1U) << log;
      EXPECT_NE(lines[0].find("Failed to connect to "), std::string::npos) << lines[0];
      if (!own_line.empty()) {
        EXPECT_LT(log.find(own_line), log.find(lines[0])) << log;
      }
    };
  };
  const std::vector<Row> rows = {
      {.fault = "GET probe: the page's packets are dropped",
       .args = {"--run", "web"},
       .arrange = aim("PELMO_CONTENT_HOST", "localhost:" + port),
       .label = "pelmo web error 0",
       .after = bounded("访问Pelmoweb")},
      {.fault = "page by address: its packets are dropped",
       .args = {"--run", "ip"},
       .arrange = aim("PELMO_IP_WEB_ADDRESS", "127.0.0.1:" + port),
       .label = "get web to ip error …",
       .after = bounded("")},  // the step writes no line of its own
      {.fault = "download: the installer's packets are dropped",
       .args = {"--run", "down"},
       .arrange = aim("PELMO_CONTENT_HOST", "localhost:" + port),
       .label = "down package check url : …",
       .after = bounded("check url : ")},
      {.fault = "form POST: the backend's packets are dropped",
       .args = {"--run", "dns"},
       .arrange = aim("PELMO_API_PRODUCTION", "http://127.0.0.1:" + port),
       .after = bounded("通过接口提交日志失败 0")},
  };
  for (const Row& row : rows) Run(row);
}

}  // namespace
}  // namespace pelmo
