// The check report: what the backend receives and the tool-log lines.
#include "app/checks/check_api.hpp"

#include <gtest/gtest.h>

#include "ApiRun/api_run.hpp"
#include "Requests/requests.hpp"
#include "outbox/folder.hpp"
#include "outbox/outbox.hpp"
#include "support/api_fixture.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The outbox of `t`'s work folder: reports to the report URL of its
// settings, lines to its tool log.
outbox::Config OutboxConfig(const TestServices& t) {
  outbox::Config config;
  config.folder = t.dir / "work/outbox";
  config.report_url = app::ReportUrl(t.env.settings);
  config.log = t.tool_log.get();
  return config;
}

// Runs app::CheckApi against the shared local backend and compares the request that arrived there
// with the lines that were logged. SetUp resets the backend, takes its settings and passes them to
// Requests::Start before a test body runs, so switches or addresses changed in a test apply on top
// of a known state. The result and failure lines are read from the tool log, the remarks about the
// reply from the support log. The parameterized part plugs in an outbox and checks which failed
// first tries end up as files in its folder.
class CheckApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.Reset();
    t_.env.settings = lab_.MakeSettings();
    Requests::Start(t_.env.settings);
    // Set after Start, so that the direct route holds whatever Start or an earlier test left in
    // this shared route.
    Requests::PostRoute.IsProxy = false;
    ApiRun::SetSupportLog(support_.loggers.get());
    // With a fixed answer the outcome does not depend on what the machine can reach.
    ApiRun::SetReachabilityProbe([](const std::string&) { return false; });
  }
  void TearDown() override {
    // The logger belongs to support_, which is destroyed after TearDown; ApiRun would otherwise
    // keep a pointer to a dead object.
    ApiRun::SetSupportLog(nullptr);
    ApiRun::SetReachabilityProbe(nullptr);
    lab_.Reset();
  }

  // One backend serves all tests of the process, so recorded calls and switches would leak from
  // test to test without the Reset on both sides.
  LabBackend& lab_ = LabBackend::Get();
  TestServices t_;
  CapturedLog support_;
  CapturedStdLog stdlog_;
};

TEST_F(CheckApiTest, SendsTheRecordAsSeventeenSignedFormFields) {
  t_.record.Set("pl_ping", std::string("通过"));
  app::CheckApi(t_.env);

  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 1U);
  const json& call = calls[0];
  EXPECT_EQ(call["base"], "product-production");
  EXPECT_EQ(call["path"], "clientError");
  EXPECT_EQ(call["method"], "POST");
  EXPECT_TRUE(call["signature_ok"].get<bool>());
  EXPECT_EQ(call["headers"]["User-Agent"], ApiRun::agent_list[1]);
  EXPECT_EQ(call["headers"]["Content-Type"], "application/x-www-form-urlencoded");

  std::vector<std::string> keys;
  for (const auto& field : call["form"]) keys.push_back(field[0].get<std::string>());
  // Comparing whole vectors fixes the order too: the keys are in byte order, which puts the
  // capital S of SystemVersion before the lowercase names.
  EXPECT_EQ(keys, (std::vector<std::string>{"SystemVersion", "app_version", "browser_version", "data_version",
                                            "error_info", "error_level", "error_tag", "is_x86", "mac",
                                            "platform", "secret", "source_type", "system", "tag", "token",
                                            "version", "web_version"}));
  // Fifteen of the seventeen fields have a fixed value; mac and secret are checked by prefix or
  // length below.
  const std::map<std::string, std::string> expected{
      {"SystemVersion", "Microsoft Windows 11 专业版-XTZJ-20220426ER"},
      {"app_version", "0.9.9.40_beta"},
      {"browser_version", "0.9.9.37_beta"},
      {"data_version", "S20240228060001"},
      {"error_info", R"({"pl_ping":"通过"})"},
      {"error_level", "info"},
      {"error_tag", "网络检测"},
      {"is_x86", "0"},
      {"platform", "pl_windows"},
      {"source_type", "veltratype"},
      {"system", "windows"},
      {"tag", "120"},
      {"token", ""},
      {"version", "0.9.9.40_beta"},
      {"web_version", "0.9.9.37_beta"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(FormValue(call, key), value) << key;
  EXPECT_EQ(FormValue(call, "mac").substr(0, 16), "0123456789abcdef");
  EXPECT_EQ(FormValue(call, "mac").size(), 21U);
  EXPECT_EQ(FormValue(call, "secret").size(), 32U);
  const std::string body = call["body"];
  // The form values above are already decoded, so the escaping is checked on the raw body:
  // uppercase hex, and three escapes for each of the two Chinese characters.
  EXPECT_NE(body.find("&error_info=%7B%22pl_ping%22%3A%22%E9%80%9A%E8%BF%87%22%7D&"), std::string::npos);
  // An empty token is still sent as "token=", not left out.
  EXPECT_NE(body.find("&token=&version=0.9.9.40_beta&"), std::string::npos);

  const std::string tool = t_.ToolLog();
  EXPECT_NE(tool.find("Info: "), std::string::npos);
  EXPECT_NE(tool.find(": 接口提交日志结果： {\n\t\"errcode\": 0,\n"), std::string::npos) << tool;
  EXPECT_EQ(support_.Text(), "");
}

TEST_F(CheckApiTest, MarkupCharactersAreEscapedInsideErrorInfo) {
  t_.record.Set("web_body", std::string("<b>&</b>"));
  app::CheckApi(t_.env);
  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 1U);
  // The escapes are part of the JSON text itself, so they are still there after the form encoding
  // has been undone. The slash is not escaped.
  EXPECT_EQ(FormValue(calls[0], "error_info"), R"({"web_body":"\u003cb\u003e\u0026\u003c/b\u003e"})");
}

TEST_F(CheckApiTest, RefusedReportIsStillAResultLine) {
  lab_.SetSwitches({{"*", {{"errcode", 5}, {"message", "no"}}}});
  app::CheckApi(t_.env);
  const std::string tool = t_.ToolLog();
  // Here a quote follows the brace directly, while the accepted reply above is logged with a line
  // break and a tab after it.
  EXPECT_NE(tool.find(": 接口提交日志结果： {\""), std::string::npos) << tool;
  EXPECT_NE(support_.Text().find(": 接口返回 no\n"), std::string::npos);
}

TEST_F(CheckApiTest, UnreachableBackendGivesTheFailureLineWithStatusZero) {
  // The address changes after SetUp has called Start, so CheckApi has to take it from the
  // environment at the time of the call.
  t_.env.settings.ApiProduction = "https://127.0.0.1:" + std::to_string(ClosedPort());
  app::CheckApi(t_.env);
  const std::string tool = t_.ToolLog();
  EXPECT_NE(tool.find("ERROR: "), std::string::npos);
  EXPECT_NE(tool.find(": 通过接口提交日志失败 0\n"), std::string::npos) << tool;
  EXPECT_NE(support_.Text().find(": http 状态异常0\n"), std::string::npos);
  EXPECT_TRUE(lab_.Calls().empty());
}

// Within one automatic check, a report whose POST could not connect sends
// the check's later reports straight to the outbox: no second connect wait,
// no second reachability probe. Outside a check, or after a backend that
// answered (even 503), every report is sent.
TEST_F(CheckApiTest, AfterAReportThatCouldNotConnectTheChecksLaterReportsGoStraightToTheOutbox) {
  const struct {
    const char* name;
    bool in_check;
    bool backend_closed;  // else the lab answers 503
    int sends;            // POSTs that went out of the two reports
  } cases[] = {
      {"in a check, backend refuses the connection", true, true, 1},
      {"outside a check", false, true, 2},
      {"in a check, backend answers 503", true, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lab_.Reset();
    TestServices t;
    t.env.settings = lab_.MakeSettings();
    if (c.backend_closed) t.env.settings.ApiProduction = "http://127.0.0.1:" + std::to_string(ClosedPort());
    lab_.SetSwitches({{"*", {{"status", 503}}}});
    const outbox::Config config = OutboxConfig(t);
    outbox::Outbox box(config);
    t.env.outbox = &box;
    t.env.check_reports->in_check = c.in_check;
    int probes = 0;
    ApiRun::SetReachabilityProbe([&probes](const std::string&) {
      ++probes;
      return false;
    });
    const CapturedStdLog stdlog;
    app::CheckApi(t.env);
    app::CheckApi(t.env);
    const int posts = c.backend_closed ? static_cast<int>(Count(stdlog.Text(), "post 请求失败"))
                                       : static_cast<int>(lab_.Calls().size());
    EXPECT_EQ(posts, c.sends);
    EXPECT_EQ(probes, c.sends) << "the probe runs after a report that was sent only";
    EXPECT_EQ(outbox::ListEntries(config.folder).size(), 2U) << "both reports are kept";
    EXPECT_EQ(Count(t.ToolLog(), ": 通过接口提交日志失败 0\n"), c.backend_closed ? 2U : 0U);
  }
}

// Which first tries the outbox keeps: the backend's answer, whether the
// report is kept, and then it is the body the backend saw, byte for byte.
struct KeepCase {
  // Also the suffix of the generated test name, so it must be unique and made of letters, digits
  // and underscores.
  const char* name;
  json switches;
  bool kept;
};

class CheckApiKeeps : public CheckApiTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(CheckApiKeeps, OnlyNoReplyAndABackendInTroubleAreKept) {
  const KeepCase& c = GetParam();
  const outbox::Config config = OutboxConfig(t_);
  outbox::Outbox box(config);
  t_.env.outbox = &box;
  lab_.SetSwitches(c.switches);
  t_.record.Set("pl_ping", std::string("通过"));
  app::CheckApi(t_.env);

  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 1U);
  const auto kept = outbox::ListEntries(config.folder);
  if (!c.kept) {
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(t_.ToolLog().find("待发"), std::string::npos) << t_.ToolLog();
    return;
  }
  ASSERT_EQ(kept.size(), 1U);
  auto report = outbox::Decode(ReadFile(config.folder + "/" + kept[0].name));
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_EQ(report.value().body, calls[0]["body"]);
  EXPECT_EQ(report.value().url, config.report_url);
  EXPECT_EQ(report.value().attempts, 1);
  for (const auto& [name, value] : report.value().headers)
    EXPECT_EQ(calls[0]["headers"][name], value) << name;
  // The first try's own line comes first, unchanged; the outbox adds one.
  const std::string tool = t_.ToolLog();
  const auto failed = tool.find(": 通过接口提交日志失败 ");
  const auto keep = tool.find(": 报告未送达，已存入待发队列 " + kept[0].name + "\n");
  EXPECT_NE(failed, std::string::npos) << tool;
  EXPECT_NE(keep, std::string::npos) << tool;
  EXPECT_LT(failed, keep);
}

// A 404 and an errcode inside a 200 are answers about the report, so it is not kept; 408, 429 and
// 503 are handled like no reply at all.
INSTANTIATE_TEST_SUITE_P(Answers, CheckApiKeeps,
                         ::testing::Values(KeepCase{"no_reply", {{"*", {{"no_reply", true}}}}, true},
                                           KeepCase{"busy_503", {{"*", {{"status", 503}}}}, true},
                                           KeepCase{"timeout_408", {{"*", {{"status", 408}}}}, true},
                                           KeepCase{"too_many_429", {{"*", {{"status", 429}}}}, true},
                                           KeepCase{"not_found_404", {{"*", {{"status", 404}}}}, false},
                                           KeepCase{
                                               "refused_200_errcode_5", {{"*", {{"errcode", 5}}}}, false},
                                           KeepCase{"ok_200", json::object(), false}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace pelmo::test
