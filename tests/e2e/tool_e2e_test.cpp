// The real pelmo-netcheck binary against a running pelmo-lab: the automatic
// check's card and exit status, the reports the backend received, and the
// start-up and command-line failures.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/tool_process.hpp"
#include "support/backend_calls.hpp"
#include "support/lab_process.hpp"

namespace pelmo {
namespace {

using test::Lines;
using test::RecordOf;
using Json = nlohmann::json;
using test::RunTool;
using test::TempDir;
using test::ToolRun;

constexpr const char* kKey = "e2e#Key-01";

class ToolAgainstLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PELMO_SIGNING_KEY", kKey, 1);
    lab_ = std::make_unique<test::Lab>(64 * 1024);
    ::unsetenv("PELMO_SIGNING_KEY");
    ASSERT_TRUE(lab_->ok());
    Json urls = Json::parse(test::ReadFile(lab_->state_dir() + "/backend-urls.json"));
    env_ = {{"PELMO_CONTENT_HOST", lab_->content()},
            {"PELMO_REFERENCE_HOST", lab_->reference()},
            {"PELMO_IP_WEB_ADDRESS", lab_->ipweb()},
            {"PELMO_API_PRODUCTION", urls.at("PELMO_API_PRODUCTION").get<std::string>()},
            {"PELMO_SIGNING_KEY", kKey},
            {"SSL_CERT_FILE", lab_->ca_file()}};
  }

  [[nodiscard]] std::vector<Json> Reports() const { return test::ReportsReceived(lab_->state_dir()); }

  TempDir work_;
  std::unique_ptr<test::Lab> lab_;
  std::map<std::string, std::string> env_;
};

TEST_F(ToolAgainstLab, AutomaticCheckPrintsTheCardAndReportsThreeTimes) {
  ToolRun run = RunTool(work_.str(), work_.str(), env_, {"--auto"});
  std::vector<std::string> lines = Lines(run.out);
  auto card = std::find(lines.begin(), lines.end(), "本地网络检测结果");
  ASSERT_NE(card, lines.end()) << run.out << run.err;
  // The card's rows, the diagnosis's verdict, then the line that names the
  // support bundle.
  ASSERT_GE(lines.end() - card, 4);
  std::vector<std::string> rows(card + 2, lines.end() - 2);
  EXPECT_EQ(*(lines.end() - 2),
            "Diagnosis [none] No fault found: lookup, connections, certificates and servers all work Fix: —");
  const std::string saved =
      "Support bundle saved: " + work_.str() + "/Desktop/Pelmo检测/support/pelmo-support-";
  EXPECT_EQ(lines.back().rfind(saved, 0), 0U) << lines.back();
  EXPECT_TRUE(std::filesystem::exists(lines.back().substr(lines.back().find(": ") + 2))) << lines.back();
  // This machine has no registry and no .NET Framework: those two fail.
  std::vector<std::string> expected = {
      "关闭代理\t未通过",   "未获取到.NET版本\t未通过",   "ping pelmo success \t通过",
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
  EXPECT_EQ(keys[1],
            (std::vector<std::string>{"DNS_Clear", "cdn_web", "ip_web", "pl_ping", "system", "zk_down"}));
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

// The tool log of a run whose home was `home`.
std::string ToolLogOf(const std::string& home) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/Desktop/Pelmo检测/logs")) {
    text += test::ReadFile(entry.path().string());
  }
  return text;
}

// One failed row of an automatic check: its host is traced once, on one
// line after the step's own lines, naming the stage that failed; the card
// and the reports are what they always are; the check takes at most the
// trace's 10 seconds longer than the same check without the fault.
TEST_F(ToolAgainstLab, FailedRowIsTracedOnceAfterItsOwnLines) {
  TempDir calm;
  const auto calm_started = std::chrono::steady_clock::now();
  ToolRun baseline = RunTool(calm.str(), calm.str(), env_, {"--auto"});
  const auto calm_took = std::chrono::steady_clock::now() - calm_started;
  ASSERT_EQ(baseline.exit_code, 2) << baseline.err;
  EXPECT_EQ(ToolLogOf(calm.str()).find("connection trace"), std::string::npos)
      << "nothing failed, nothing traced";

  lab_->Switch({{"content", {{"/webs/pro/pl_windows/0.9.9.40_beta", {{"status", 503}, {"body", "busy"}}}}}});
  const auto started = std::chrono::steady_clock::now();
  ToolRun run = RunTool(work_.str(), work_.str(), env_, {"--auto"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.out.find("\npelmo webPage error \t未通过\n"), std::string::npos) << run.out;

  const std::string log = ToolLogOf(work_.str());
  std::vector<std::string> traces;
  for (const auto& line : Lines(log)) {
    if (line.find("connection trace ") != std::string::npos) traces.push_back(line);
  }
  ASSERT_EQ(traces.size(), 1U) << log;
  const std::string host = lab_->content().substr(0, lab_->content().find(':'));
  EXPECT_NE(traces[0].find("Info: "), std::string::npos) << traces[0];
  EXPECT_NE(traces[0].find("connection trace " + host + ": lookup "), std::string::npos) << traces[0];
  EXPECT_NE(traces[0].find("; TLS 1.3 issuer pelmo-lab throwaway CA; HTTP 503 "), std::string::npos)
      << traces[0];
  const auto own = log.find("访问Pelmoweb返回 503");
  ASSERT_NE(own, std::string::npos) << log;
  EXPECT_GT(log.find("connection trace "), own) << "the trace comes after the step's own lines";
  // Nothing of the trace goes to the backend: each run sent its three
  // reports, none of them naming the trace.
  const std::vector<Json> reports = Reports();
  EXPECT_EQ(reports.size(), 6U);
  for (const auto& r : reports) EXPECT_EQ(r.dump().find("trace"), std::string::npos) << r.dump();

  const auto extra = std::chrono::duration_cast<std::chrono::milliseconds>(took - calm_took);
  std::cout << "  automatic check: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(calm_took).count()
            << " ms without the fault, "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms with it ("
            << extra.count() << " ms more)\n  " << traces[0] << "\n";
  EXPECT_LT(extra, std::chrono::seconds(10));
}

// The path on the last line the tool printed ("...: PATH").
std::string PrintedPath(const std::string& out) {
  const auto lines = Lines(out);
  if (lines.empty()) return {};
  const auto colon = lines.back().find(": ");
  return colon == std::string::npos ? lines.back() : lines.back().substr(colon + 2);
}

// Extracts a zip with Python's zipfile into `into`; its listing as JSON.
Json Unzip(const std::string& zip, const std::string& into) {
  const std::string command = "python3 '" + std::string(PELMO_SOURCE_DIR) + "/tests/bundle/read_zip.py' '" +
                              zip + "' '" + into + "' > '" + into + ".json'";
  if (std::system(command.c_str()) != 0) return Json();
  return Json::parse(test::ReadFile(into + ".json"), nullptr, false);
}

// The backend is down: the card, the record and the exit status are what
// they always are, and the bundle is written all the same, its summary
// saying that the report was not delivered.
TEST_F(ToolAgainstLab, BundleIsWrittenWithTheBackendDownAndSaysSo) {
  env_["PELMO_API_PRODUCTION"] = "http://127.0.0.1:9";
  ToolRun run = RunTool(work_.str(), work_.str(), env_, {"--auto"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  const std::string zip = PrintedPath(run.out);
  ASSERT_TRUE(std::filesystem::exists(zip)) << run.out;
  const Json listing = Unzip(zip, work_.str() + "/unzipped");
  ASSERT_TRUE(listing.contains("entries")) << listing.dump();
  const std::string stem = std::filesystem::path(zip).stem().string();
  const std::string summary = test::ReadFile(work_.str() + "/unzipped/" + stem + "/summary.txt");
  EXPECT_NE(summary.find("报告 Report: 未送达 not delivered: 无应答 no reply (status 0)"), std::string::npos)
      << summary;
  // The pages answer, the report did not go: the backend is away, and the
  // summary opens with that verdict.
  const std::vector<std::string> summary_lines = Lines(summary);
  ASSERT_GE(summary_lines.size(), 3U);
  EXPECT_EQ(summary_lines[1].rfind("诊断结论 [backend-down] 报告未送达 127.0.0.1", 0), 0U) << summary;
  EXPECT_EQ(summary_lines[2].rfind("Diagnosis [backend-down] The report was not delivered to 127.0.0.1", 0),
            0U)
      << summary;
  EXPECT_NE(run.out.find("\n" + summary_lines[2] + "\n"), std::string::npos) << run.out;
  std::cout << "  " << summary_lines[1] << "\n  " << summary_lines[2] << "\n";
  EXPECT_NE(summary.find("关闭代理"), std::string::npos) << summary;
  // The record the last report carried, as it was sent.
  const Json record = Json::parse(test::ReadFile(work_.str() + "/unzipped/" + stem + "/record.json"));
  EXPECT_TRUE(record.contains(".net")) << record.dump();
  // The signing key is in the logs' lines nowhere.
  for (const auto& e : listing["entries"]) {
    const std::string text = test::ReadFile(work_.str() + "/unzipped/" + e["name"].get<std::string>());
    EXPECT_EQ(text.find(kKey), std::string::npos) << e["name"];
  }
}

// --bundle runs no check: it prints the bundle's path and ends with 0, or
// ends with 1 and a reason when the bundle cannot be written.
TEST(ToolStartup, BundleOptionPrintsThePathOrFails) {
  TempDir work;
  ToolRun run = RunTool(work.str(), work.str(), {{"PELMO_SIGNING_KEY", "bundle-key-7"}}, {"--bundle"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_FALSE(Lines(run.out).empty()) << run.err;
  const std::string zip = Lines(run.out).back();
  EXPECT_EQ(zip.rfind(work.str() + "/Desktop/Pelmo检测/support/pelmo-support-", 0), 0U) << zip;
  const Json listing = Unzip(zip, work.str() + "/unzipped");
  ASSERT_TRUE(listing.contains("entries")) << listing.dump();
  const std::string stem = std::filesystem::path(zip).stem().string();
  EXPECT_TRUE(std::filesystem::exists(work.str() + "/unzipped/" + stem + "/system.json"));
  EXPECT_NE(test::ReadFile(work.str() + "/unzipped/" + stem + "/summary.txt").find("no automatic check"),
            std::string::npos);
  EXPECT_EQ(run.out.find("开始自动检测"), std::string::npos) << "no check runs";

  // A file where the support folder should be.
  TempDir blocked;
  std::filesystem::create_directories(blocked.str() + "/Desktop/Pelmo检测");
  std::ofstream(blocked.str() + "/Desktop/Pelmo检测/support") << "x";
  ToolRun failed = RunTool(blocked.str(), blocked.str(), {}, {"--bundle"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out.find("pelmo-support-"), std::string::npos) << failed.out;
  EXPECT_NE(failed.err.find("Support bundle not saved: "), std::string::npos) << failed.err;
}

TEST(ToolStartup, UnwritableDesktopEndsWithStatusOne) {
  TempDir work;
  std::ofstream(work.str() + "/not-a-folder") << "x";
  ToolRun run = RunTool(work.str(), work.str() + "/not-a-folder", {}, {"--run", "disk"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("Failed to open error log file: "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("磁盘"), std::string::npos) << "no action runs";
}

// Without a signing key every report is refused: the tool log says so once
// at start-up, naming the variable and never a value.
TEST(ToolStartup, MissingSigningKeyIsOneWarningInTheToolLog) {
  TempDir work;
  ToolRun without = RunTool(work.str(), work.str(), {}, {"--run", "disk"});
  EXPECT_EQ(without.exit_code, 0);
  const std::string warning = "PELMO_SIGNING_KEY is not set: check reports will be refused by the backend\n";
  const std::string log = test::ReadFile(work.str() + "/Desktop/Pelmo检测/logs/" + [] {
    std::time_t t = std::time(nullptr);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", std::localtime(&t));
    return std::string(buf);
  }() + ".log");
  const auto at = log.find(warning);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "one line only";
  EXPECT_EQ(log.rfind("WARNING: ", at), log.rfind('\n', at) + 1) << "written through the Warning logger";

  TempDir keyed;
  ToolRun with = RunTool(keyed.str(), keyed.str(), {{"PELMO_SIGNING_KEY", "k"}}, {"--run", "disk"});
  EXPECT_EQ(with.err.find("WARNING: "), std::string::npos) << with.err;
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
