// The diagnosis of the real binary's automatic check against a pelmo-lab
// that misbehaves: a clock far off the servers' (the lab's servers tell
// another time in their Date headers and certificates), certificates from a
// CA the tool does not trust or for another name, and a server that answers
// 503 behind working stages. Each run prints the verdicts after the card and
// before the bundle's line, writes them to the tool log, and the bundle's
// diagnosis.json holds them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/tool_process.hpp"
#include "support/lab_process.hpp"
#include "support/net_namespace.hpp"

namespace pelmo {
namespace {

using Json = nlohmann::json;

constexpr long kDay = 86400;

struct Fault {
  const char* name;
  std::vector<std::string> lab_args;
  std::function<void(const test::Lab&, std::map<std::string, std::string>&)> arrange;
  std::string code;      // the first verdict's code
  std::string sentence;  // in the first verdict's line
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class DiagnosisAgainstLab : public ::testing::TestWithParam<Fault> {};

// One entry of a zip, read by an outside reader.
std::string UnzipEntry(const std::string& zip, const std::string& pattern) {
  std::string out;
  FILE* pipe = ::popen(("unzip -p '" + zip + "' '" + pattern + "'").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::string ToolLogOf(const std::string& home) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/Desktop/Pelmo检测/logs"))
    text += test::ReadFile(entry.path().string());
  return text;
}

TEST_P(DiagnosisAgainstLab, NamesTheCauseAfterTheCard) {
  const Fault& f = GetParam();
  test::Lab lab(64 * 1024, f.lab_args);
  ASSERT_TRUE(lab.ok());
  const Json urls = Json::parse(test::ReadFile(lab.state_dir() + "/backend-urls.json"));
  std::map<std::string, std::string> env = {
      {"PELMO_CONTENT_HOST", lab.content()},
      {"PELMO_REFERENCE_HOST", lab.reference()},
      {"PELMO_IP_WEB_ADDRESS", lab.ipweb()},
      {"PELMO_API_PRODUCTION", urls.at("PELMO_API_PRODUCTION").get<std::string>()},
      {"SSL_CERT_FILE", lab.ca_file()}};
  if (f.arrange) f.arrange(lab, env);
  test::TempDir work;
  const test::ToolRun run = test::RunTool(work.str(), work.str(), env, {"--auto"});
  const std::vector<std::string> lines = test::Lines(run.out);
  ASSERT_GE(lines.size(), 2U) << run.out << run.err;
  std::vector<std::string> verdicts;
  for (const auto& line : lines) {
    if (line.rfind("Diagnosis [", 0) == 0 || line.rfind("诊断结论 [", 0) == 0) verdicts.push_back(line);
  }
  ASSERT_FALSE(verdicts.empty()) << run.out;
  std::cout << "  " << verdicts.front() << "\n";
  EXPECT_NE(verdicts.front().find("[" + f.code + "] "), std::string::npos) << run.out;
  EXPECT_NE(verdicts.front().find(f.sentence), std::string::npos) << verdicts.front();
  // A wrong clock never reads as inspection, a server's 503 never as a
  // network fault.
  for (const auto& v : verdicts) {
    if (f.code.rfind("clock-", 0) == 0) {
      EXPECT_EQ(v.find("[tls-"), std::string::npos) << v;
    }
    if (f.code == "server-error") {
      for (const char* network : {"[port-", "[connection-", "[tls-", "[clock-"}) {
        EXPECT_EQ(v.find(network), std::string::npos) << v;
      }
    }
  }
  // After the card, the verdicts, then the bundle's line.
  EXPECT_EQ(lines[lines.size() - 2], verdicts.back()) << run.out;
  EXPECT_NE(lines.back().find("pelmo-support-"), std::string::npos) << lines.back();
  const std::string log = ToolLogOf(work.str());
  for (const auto& v : verdicts) {
    const auto at = log.find(": " + v + "\n");
    ASSERT_NE(at, std::string::npos) << v << "\n" << log;
    EXPECT_EQ(log.substr(log.rfind('\n', at) + 1, 6), "Info: ") << log;
  }
  // The bundle's diagnosis.json, with the facts the verdict rests on.
  const std::string zip = lines.back().substr(lines.back().find(": ") + 2);
  const std::string json_text = UnzipEntry(zip, "*/diagnosis.json");
  const Json diagnosis = Json::parse(json_text, nullptr, false);
  ASSERT_TRUE(diagnosis.contains("verdicts")) << json_text;
  EXPECT_EQ(diagnosis["verdicts"][0]["code"], f.code);
  EXPECT_FALSE(diagnosis["verdicts"][0]["facts"].empty()) << json_text;
}

INSTANTIATE_TEST_SUITE_P(Faults, DiagnosisAgainstLab,
                         ::testing::Values(
                             // The servers 400 days in the past: this computer's clock is 400
                             // days ahead, and every certificate reads as expired.
                             Fault{"ClockAhead400Days",
                                   {"--clock-shift", std::to_string(-400 * kDay)},
                                   nullptr,
                                   "clock-ahead",
                                   "clock is 400 days ahead of the server's"},
                             // The servers 3 days ahead: a clock behind (a flat CMOS battery),
                             // every certificate not yet valid.
                             Fault{"ClockBehind3Days",
                                   {"--clock-shift", std::to_string(3 * kDay)},
                                   nullptr,
                                   "clock-behind",
                                   "clock is 3 days behind the server's"},
                             // The right name, in date, from a CA the tool does not trust.
                             Fault{"CertificateFromAnUntrustedIssuer",
                                   {},
                                   [](const test::Lab&, std::map<std::string, std::string>& env) {
                                     env["SSL_CERT_FILE"] = "/etc/ssl/certs/ca-certificates.crt";
                                   },
                                   "tls-inspection",
                                   "issued by 'pelmo-lab throwaway CA'"},
                             Fault{"CertificateForAnotherName",
                                   {"--server-name", "portal.example"},
                                   nullptr,
                                   "tls-name-mismatch",
                                   "names portal.example, not 127.0.0.1"},
                             Fault{"ServerAnswers503",
                                   {},
                                   [](const test::Lab& lab, std::map<std::string, std::string>&) {
                                     lab.Switch({{"content", {{"*", {{"status", 503}}}}}});
                                   },
                                   "server-error",
                                   "answered HTTP 503"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A bundle made on its own (no check) draws its verdicts from its own traces:
// "none" against a healthy lab, the clock when the servers' time is far off.
TEST(DiagnosisInBundleAlone, VerdictsComeFromTheBundlesOwnTraces) {
  struct Case {
    std::vector<std::string> lab_args;
    std::string code;
  };
  for (const Case& c :
       {Case{{}, "none"}, Case{{"--clock-shift", std::to_string(-400 * kDay)}, "clock-ahead"}}) {
    SCOPED_TRACE(c.code);
    test::Lab lab(64 * 1024, c.lab_args);
    ASSERT_TRUE(lab.ok());
    const Json urls = Json::parse(test::ReadFile(lab.state_dir() + "/backend-urls.json"));
    const std::map<std::string, std::string> env = {
        {"PELMO_CONTENT_HOST", lab.content()},
        {"PELMO_REFERENCE_HOST", lab.reference()},
        {"PELMO_IP_WEB_ADDRESS", lab.ipweb()},
        {"PELMO_API_PRODUCTION", urls.at("PELMO_API_PRODUCTION").get<std::string>()},
        {"SSL_CERT_FILE", lab.ca_file()}};
    test::TempDir work;
    const test::ToolRun run = test::RunTool(work.str(), work.str(), env, {"--bundle"});
    const std::vector<std::string> lines = test::Lines(run.out);
    ASSERT_FALSE(lines.empty()) << run.err;
    const std::string zip = lines.back();
    const Json diagnosis = Json::parse(UnzipEntry(zip, "*/diagnosis.json"), nullptr, false);
    ASSERT_TRUE(diagnosis.contains("verdicts")) << run.out << run.err;
    EXPECT_EQ(diagnosis["verdicts"][0]["code"], c.code) << diagnosis.dump(2);
    const std::string summary = UnzipEntry(zip, "*/summary.txt");
    EXPECT_NE(summary.find("[" + c.code + "] "), std::string::npos) << summary;
  }
}

// A computer without any network (its loopback alone) whose product hosts
// are out there: the one verdict is the bottom one, and the failures of
// every host above it are moot. Nothing leaves the namespace: it has no
// other link.
TEST(DiagnosisOfTheMachine, WithoutAnyNetworkTheVerdictIsNoNetworkAlone) {
  test::NetNamespace ns("pelmo-nonet", true);
  if (!ns.ok()) GTEST_SKIP() << "cannot make a network namespace (needs root and ip)";
  ns.Run([&] {
    const std::string far = "198.51.100.1";
    const std::map<std::string, std::string> env = {
        {"PELMO_CONTENT_HOST", far + ":8443"},
        {"PELMO_REFERENCE_HOST", far + ":8444"},
        {"PELMO_IP_WEB_ADDRESS", far + ":8080"},
        {"PELMO_API_PRODUCTION", "https://" + far + ":8445"},
        {"PELMO_PORTAL_PROBE_URL", "http://" + far + ":8080/probe"},
        {"PELMO_CONNECT_TIMEOUT_MS", "1000"}};
    test::TempDir work;
    const test::ToolRun run = test::RunTool(work.str(), work.str(), env, {"--auto"});
    std::vector<std::string> verdicts;
    for (const auto& line : test::Lines(run.out)) {
      if (line.rfind("Diagnosis [", 0) == 0 || line.rfind("诊断结论 [", 0) == 0) verdicts.push_back(line);
    }
    ASSERT_EQ(verdicts.size(), 1U) << run.out;
    std::cout << "  " << verdicts.front() << "\n";
    EXPECT_NE(verdicts.front().find("[no-network] "), std::string::npos) << run.out;
  });
}

}  // namespace
}  // namespace pelmo
