// The Windows build of the tool (Pelmo日志工具.exe) under Wine, against a
// pelmo-lab on this machine's loopback. Run by scripts/test-windows-tool, which
// makes a fresh Wine prefix whose user name holds Chinese characters and a
// blank, and passes:
//   PELMO_WINDOWS_TOOL  the program in the dist folder
//   PELMO_WINE_PROFILE  that user's profile folder, as a path of this machine
// The lab's HTTPS servers are addressed as "localhost": Schannel matches
// certificate names, not addresses.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Email/email.hpp"
#include "base/config.hpp"
#include "support/backend_calls.hpp"
#include "support/closed_port.hpp"
#include "support/lab_process.hpp"
#include "wine/wine_run.hpp"

namespace pelmo {
namespace {

using test::Lines;
using test::RecordOf;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::ReadFile;
using test::TempDir;
using wine::Env;
using wine::Localhost;
using wine::RunUnderWine;
using wine::Today;
using wine::WineRun;
using wine::WinPath;

constexpr const char* kKey = "wine#Key-07";

class WindowsToolUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("PELMO_WINDOWS_TOOL").empty()) << "PELMO_WINDOWS_TOOL names the program to test";
    ASSERT_FALSE(profile_.empty()) << "PELMO_WINE_PROFILE names the Wine user's profile folder";
    ::setenv("PELMO_SIGNING_KEY", kKey, 1);
    lab_ = std::make_unique<test::Lab>(300 * 1000);
    ::unsetenv("PELMO_SIGNING_KEY");
    ASSERT_TRUE(lab_->ok());
    Json urls = Json::parse(ReadFile(lab_->state_dir() + "/backend-urls.json"));
    env_ = {{"PELMO_CONTENT_HOST", Localhost(lab_->content())},
            {"PELMO_REFERENCE_HOST", Localhost(lab_->reference())},
            {"PELMO_IP_WEB_ADDRESS", lab_->ipweb()},
            {"PELMO_API_PRODUCTION", Localhost(urls.at("PELMO_API_PRODUCTION").get<std::string>())},
            {"PELMO_SIGNING_KEY", kKey},
            {"SSL_CERT_FILE", WinPath(lab_->ca_file())}};
    // A working folder whose name holds Chinese characters and a blank.
    work_ = root_.path() / fs::path(u8"工作 目录");
    fs::create_directories(work_);
    // What earlier runs left on the Wine user's desktop goes.
    fs::remove_all(HomeFolder());
  }

  [[nodiscard]] fs::path HomeFolder() const {
    return fs::path(profile_) / "Desktop" / fs::path(u8"Pelmo检测");
  }

  [[nodiscard]] std::vector<Json> Reports() const { return test::ReportsReceived(lab_->state_dir()); }

  std::string profile_ = Env("PELMO_WINE_PROFILE");
  TempDir root_;
  fs::path work_;
  std::unique_ptr<test::Lab> lab_;
  std::map<std::string, std::string> env_;
};

TEST_F(WindowsToolUnderWine, AutomaticCheckGivesTheCardReportsAndFiles) {
  WineRun run = RunUnderWine(work_.string(), env_, {"--auto"});
  const std::vector<std::string> lines = Lines(run.out);
  auto card = std::find(lines.begin(), lines.end(), "本地网络检测结果");
  ASSERT_NE(card, lines.end()) << run.out << run.err;
  // The card's rows, the diagnosis's verdict (every row passes: none), then
  // the line that names the support bundle.
  ASSERT_GE(lines.end() - card, 4);
  std::vector<std::string> rows(card + 2, lines.end() - 2);
  EXPECT_EQ(lines.end()[-2].rfind("Diagnosis [none] ", 0), 0U) << run.out;
  const std::string saved = "Support bundle saved: C:\\users\\" + Env("PELMO_WINE_USER") +
                            "\\Desktop\\Pelmo检测\\support\\pelmo-support-";
  EXPECT_EQ(lines.back().rfind(saved, 0), 0U) << lines.back();
  // A standard user's machine as the runner made it: ping sockets allowed,
  // the proxy switch absent (off), the .NET 4.8 setup value present. Wine's
  // ipconfig cannot flush (that step gives no card row). Every row passes.
  const std::vector<std::string> expected = {"ping pelmo success \t通过",  "down package\t通过",
                                             "pelmo webPage sucess\t通过", "通过IP访问Pelmo网页\t通过",
                                             "代理未开启\t通过",           "磁盘检测\t通过",
                                             ".NET版本 4.8.09037\t通过"};
  EXPECT_EQ(rows, expected) << run.out;
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // Three reports, each signed with the key and carrying the record's keys
  // of its moment.
  std::vector<Json> reports = Reports();
  ASSERT_EQ(reports.size(), 3U) << run.err;
  std::vector<std::vector<std::string>> keys;
  for (const auto& r : reports) {
    EXPECT_TRUE(r.at("signature_ok").get<bool>());
    const Json record = RecordOf(r);
    std::vector<std::string> k;
    for (auto it = record.begin(); it != record.end(); ++it) k.push_back(it.key());
    keys.push_back(k);
  }
  EXPECT_EQ(keys[0], (std::vector<std::string>{"cdn_web", "ip_web", "pl_ping", "system", "zk_down"}));
  EXPECT_EQ(keys[1],
            (std::vector<std::string>{"DNS_Clear", "cdn_web", "ip_web", "pl_ping", "system", "zk_down"}));
  EXPECT_EQ(keys[2], (std::vector<std::string>{".net", "DNS_Clear", "cdn_web", "diskCheck", "ip_web", "isRun",
                                               "pl_ping", "system", "zk_down"}));
  const Json system = RecordOf(reports[2]).at("system");
  EXPECT_EQ(system.at("os"), "windows");
  EXPECT_EQ(system.at("disk").at(0).at("path"), "C:");
  // Wine has no wmic alias for the product: the UUID comes from the
  // firmware table, upper-case 8-4-4-4-12.
  const std::string uuid = system.at("productUUID").get<std::string>();
  EXPECT_TRUE(
      std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << uuid;

  // The tool log and the installer in the home folder on the desktop of a
  // user whose name is not ASCII.
  const fs::path home = HomeFolder();
  const std::string tool_log = ReadFile(home / "logs" / (Today() + ".log"));
  EXPECT_NE(tool_log.find("Info: "), std::string::npos) << "tool log missing at " << home;
  EXPECT_NE(tool_log.find("下载完成 C:\\users\\" + Env("PELMO_WINE_USER") +
                          "\\Desktop\\Pelmo检测\\VeltraClient_1.1.4.exe"),
            std::string::npos)
      << tool_log;
  std::error_code ec;
  EXPECT_EQ(fs::file_size(home / "VeltraClient_1.1.4.exe", ec), 300U * 1000U) << ec.message();

  // The main configuration file, byte for byte, with line feeds only (the
  // mail file follows at the second start, when "conf" exists).
  const std::string user_home = std::string("C:\\users\\") + Env("PELMO_WINE_USER");
  EXPECT_EQ(ReadFile(work_ / "conf" / "config.yaml"),
            base::ConfigYaml(base::InitialConfig("127.0.0.1", user_home)));
  EXPECT_FALSE(fs::exists(work_ / "conf" / "email.yaml"));

  // The support log is opened under the working folder (successful backend
  // calls write nothing to it).
  EXPECT_TRUE(fs::exists(work_ / "logs" / ("Ostrel_" + Today() + ".log")));

  // The support bundle on the desktop, as an outside reader opens it.
  std::vector<fs::path> zips;
  for (const auto& f : fs::directory_iterator(home / "support")) zips.push_back(f.path());
  ASSERT_EQ(zips.size(), 1U);
  const fs::path out = root_.path() / "unzipped";
  const std::string listing_path = (root_.path() / "listing.json").string();
  const std::string command = "python3 '" + std::string(PELMO_SOURCE_DIR) + "/tests/bundle/read_zip.py' '" +
                              zips[0].string() + "' '" + out.string() + "' > '" + listing_path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(listing_path);
  const Json listing = Json::parse(ReadFile(listing_path));
  const std::string stem = zips[0].stem().string();
  for (const auto& e : listing.at("entries")) {
    EXPECT_TRUE(e.at("utf8").get<bool>()) << e.dump();
    EXPECT_EQ(e.at("name").get<std::string>().rfind(stem + "/", 0), 0U) << e.dump();
    EXPECT_EQ(ReadFile(out / e.at("name").get<std::string>()).find(kKey), std::string::npos) << e.dump();
  }
  const std::string summary = ReadFile(out / stem / "summary.txt");
  EXPECT_NE(summary.find("报告 Report: 已送达 delivered (HTTP 200)"), std::string::npos) << summary;
  const std::string network = ReadFile(out / stem / "network.txt");
  const Json manifest_gaps = Json::parse(ReadFile(out / stem / "MANIFEST.json")).at("missing");
  // The WinHTTP default proxy, or the system's reason why it could not be read.
  EXPECT_TRUE(network.find("WinHTTP default proxy: ") != std::string::npos ||
              manifest_gaps.dump().find("network: winhttp proxy") != std::string::npos)
      << network << manifest_gaps.dump();
  EXPECT_NE(network.find("== 网卡 Adapters =="), std::string::npos) << network;
  EXPECT_NE(network.find("Internet settings"), std::string::npos) << network;
  const Json manifest = Json::parse(ReadFile(out / stem / "MANIFEST.json"));
  std::printf("support bundle under Wine: %ju bytes, %lld ms\n",
              static_cast<std::uintmax_t>(fs::file_size(zips[0])),
              manifest.at("took_ms").at("total").get<long long>());
}

// Three starts in a new working folder: the main file is created at the
// first, the mail file at the second, and the third reads both.
// The diagnosis through Schannel: servers whose clock is 400 days behind
// this one (every certificate expired, the page by address tells the
// servers' time), a certificate from a CA the tool does not trust (the CA
// file holds another lab's), and a trusted certificate for another DNS name
// (the servers are addressed as localhost, which Schannel matches against
// DNS names only).
TEST_F(WindowsToolUnderWine, AutomaticCheckNamesTheClockTheInspectingIssuerOrTheOtherName) {
  struct Case {
    const char* name;
    std::vector<std::string> lab_args;
    bool other_ca;
    std::string code;
  };
  const test::Lab other(64 * 1024);
  ASSERT_TRUE(other.ok());
  for (const Case& c :
       {Case{"clock", {"--clock-shift", std::to_string(-400L * 86400)}, false, "[clock-ahead] "},
        Case{"inspection", {}, true, "[tls-inspection] "},
        Case{"another name", {"--server-name", "portal.example"}, false, "[tls-name-mismatch] "}}) {
    const test::Lab lab(64 * 1024, c.lab_args);
    ASSERT_TRUE(lab.ok()) << c.name;
    std::map<std::string, std::string> env = env_;
    env["PELMO_CONTENT_HOST"] = Localhost(lab.content());
    env["PELMO_REFERENCE_HOST"] = Localhost(lab.reference());
    env["PELMO_IP_WEB_ADDRESS"] = lab.ipweb();
    env["SSL_CERT_FILE"] = WinPath(c.other_ca ? other.ca_file() : lab.ca_file());
    fs::remove_all(HomeFolder());
    const WineRun run = RunUnderWine(work_.string(), env, {"--auto"});
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2U) << c.name << run.out << run.err;
    const std::string& verdict = lines.end()[-2];
    std::cout << "  " << verdict << "\n";
    EXPECT_NE(verdict.find(c.code), std::string::npos) << c.name << "\n" << run.out;
  }
}

TEST_F(WindowsToolUnderWine, ThreeStartsCreateThenReadTheConfigurationFiles) {
  WineRun first = RunUnderWine(work_.string(), env_, {"--run", "disk"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The missing mail file is told in the system's words (the C runtime's
  // "No such file or directory" is not what Windows says).
  const std::string missing_mail = "open " + WinPath(work_.string()) + "/conf/email.yaml: ";
  EXPECT_NE(first.out.find(missing_mail), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("No such file or directory"), std::string::npos) << first.out;
  EXPECT_NE(first.err.find(" 创建配置文件\n"), std::string::npos) << first.err;
  const std::string config = ReadFile(work_ / "conf" / "config.yaml");

  WineRun second = RunUnderWine(work_.string(), env_, {"--run", "disk"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out.rfind("创建配置文件\n", 0), 0U) << second.out;
  EXPECT_EQ(ReadFile(work_ / "conf" / "email.yaml"), Email::EmailYaml(Email::EmailInfo{}));

  WineRun third = RunUnderWine(work_.string(), env_, {"--run", "disk"});
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.out.find("创建配置文件"), std::string::npos) << third.out;
  EXPECT_EQ(ReadFile(work_ / "conf" / "config.yaml"), config);
  EXPECT_EQ(config.find('\r'), std::string::npos);
  EXPECT_NE(third.out.find("磁盘 C: 剩余空间"), std::string::npos) << third.out;
}

// The backend's reply compressed with br (the lab's HTTP library picks it
// for bare "application/json" when the request accepts it, as every backend
// call does): decoded, read and classed 200, so the tool log shows the
// reply written out again with tab indentation.
TEST_F(WindowsToolUnderWine, BrReplyFromTheBackendIsDecoded) {
  {
    std::ofstream control(lab_->state_dir() + "/backend-control.json.tmp");
    control << Json{{"*", {{"content_type", "application/json"}}}}.dump();
  }
  fs::rename(lab_->state_dir() + "/backend-control.json.tmp", lab_->state_dir() + "/backend-control.json");
  WineRun run = RunUnderWine(work_.string(), env_, {"--run", "dns"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<Json> reports = Reports();
  ASSERT_EQ(reports.size(), 1U) << run.err;
  EXPECT_EQ(reports[0].at("headers").at("Accept-Encoding"), "gzip, deflate, br");
  const std::string tool_log = ReadFile(HomeFolder() / "logs" / (Today() + ".log"));
  EXPECT_NE(tool_log.find("接口提交日志结果： {\n\t\"errcode\": 0,"), std::string::npos) << tool_log;
}

// A report that gets no reply is kept in the outbox of the working folder
// (whose name is not ASCII); the next start sends it once, byte for byte, with
// the first-try header, and the outbox is empty again.
TEST_F(WindowsToolUnderWine, ReportWithoutReplyIsKeptAndTheNextStartSendsIt) {
  const auto control = [this](const Json& switches) {
    { std::ofstream(lab_->state_dir() + "/backend-control.json.tmp") << switches.dump(); }
    fs::rename(lab_->state_dir() + "/backend-control.json.tmp", lab_->state_dir() + "/backend-control.json");
    fs::remove(lab_->state_dir() + "/backend-calls.jsonl");
  };
  const auto kept = [this] {
    std::vector<std::string> names;
    if (!fs::exists(work_ / "outbox")) return names;
    for (const auto& e : fs::directory_iterator(work_ / "outbox")) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    return names;
  };
  control({{"*", {{"no_reply", true}}}});
  WineRun first = RunUnderWine(work_.string(), env_, {"--run", "dns"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  const std::vector<Json> tried = Reports();
  ASSERT_EQ(tried.size(), 1U) << first.err;
  ASSERT_EQ(kept().size(), 1U) << first.err;
  const std::string file = ReadFile(work_ / "outbox" / kept()[0]);
  const std::string_view label = "\nfirst-try ";
  const auto at = file.find(label);
  ASSERT_NE(at, std::string::npos) << file;
  // 2026-12-16T09:00:00.123Z in the file, to the second in the header.
  const std::string first_try = file.substr(at + label.size(), 19) + "Z";

  control(Json::object());
  WineRun second = RunUnderWine(work_.string(), env_, {"--run", "disk"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  const std::vector<Json> sent = Reports();
  ASSERT_EQ(sent.size(), 1U) << second.err;
  EXPECT_EQ(sent[0].at("body"), tried[0].at("body"));
  EXPECT_EQ(sent[0].at("headers").at("X-Pelmo-First-Try"), first_try);
  EXPECT_TRUE(kept().empty()) << second.err;
  EXPECT_EQ(second.out.find("待发"), std::string::npos) << second.out;
}

// A proxy password with a blank, "%40" and ":" in the proxy variables and
// the tool's proxy: after a failed download, a kept report and a bundle it
// is in no output, log, outbox file or bundle entry.
TEST_F(WindowsToolUnderWine, ProxyPasswordIsInNoFileOrOutput) {
  constexpr const char* kMark = "Pr0xq";  // every text form of the password begins so
  const std::string proxy =
      "http://alice:" + std::string(kMark) + " 7%40P:w@127.0.0.1:" + std::to_string(test::ClosedPort());
  std::map<std::string, std::string> env = env_;
  env["https_proxy"] = proxy;
  env["http_proxy"] = proxy;
  env["PELMO_PROXY_URL"] = proxy;
  env["PELMO_API_PRODUCTION"] = "http://127.0.0.1:" + std::to_string(test::ClosedPort());
  const WineRun down = RunUnderWine(work_.string(), env, {"--run", "down"});
  const WineRun bundle = RunUnderWine(work_.string(), env, {"--bundle"});
  ASSERT_EQ(bundle.exit_code, 0) << bundle.err;
  EXPECT_EQ((down.out + down.err + bundle.out + bundle.err).find(kMark), std::string::npos)
      << down.out << down.err << bundle.out << bundle.err;
  std::vector<fs::path> zips;
  for (const auto& f : fs::directory_iterator(HomeFolder() / "support")) zips.push_back(f.path());
  ASSERT_EQ(zips.size(), 1U);
  const std::string command = "python3 '" + std::string(PELMO_SOURCE_DIR) + "/tests/bundle/read_zip.py' '" +
                              zips[0].string() + "' '" + (root_.path() / "unzipped").string() +
                              "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int files = 0;
  bool outbox_file = false;
  for (const fs::path& top : {root_.path(), HomeFolder()}) {
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".zip") continue;
      ++files;
      if (entry.path().parent_path().filename() == "outbox") outbox_file = true;
      const std::string text = ReadFile(entry.path().string());
      EXPECT_EQ(text.find(kMark), std::string::npos) << entry.path() << ":\n" << text.substr(0, 4000);
    }
  }
  EXPECT_GT(files, 5);
  EXPECT_TRUE(outbox_file) << "the undelivered report was kept";
}

TEST_F(WindowsToolUnderWine, UnknownActionRunsNothing) {
  WineRun run = RunUnderWine(work_.string(), env_, {"--run", "disk,bogus"});
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(work_ / "conf"));
}

}  // namespace
}  // namespace pelmo
