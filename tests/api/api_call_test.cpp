// The API call, the token login and the outcome classes against the lab's
// backend stand-in.
#include <pthread.h>

#include <functional>
#include <memory>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "ApiRun/api_run.hpp"
#include "Requests/requests.hpp"
#include "support/api_fixture.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;

class ApiCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.Reset();
    settings_ = lab_.MakeSettings();
    Requests::Start(settings_);
    Requests::PostRoute.IsProxy = false;
    ApiRun::Token.clear();
  }
  void TearDown() override {
    lab_.Reset();
    Requests::PostRoute.IsProxy = false;
    ApiRun::Token.clear();
  }

  ApiRun::ApiContext Context() {
    return ApiRun::ApiContext{&settings_, support_.loggers.get(), [this](const std::string& host) {
                                probed_.push_back(host);
                                return probe_answers_;
                              }};
  }

  // A report-like call to the product production backend.
  static ApiRun::ApiStr Report() {
    ApiRun::ApiStr api;
    api.Service = 3;
    api.ApiPath = "clientError";
    api.Tag = "120";
    api.CasePar = {{"token", ""}, {"error_level", "info"}};
    return api;
  }

  LabBackend& lab_ = LabBackend::Get();
  Settings settings_;
  CapturedLog support_;
  CapturedStdLog stdlog_;
  std::vector<std::string> probed_;
  bool probe_answers_ = true;
};

TEST_F(ApiCallTest, OutcomeClassesOfTheReply) {
  struct Case {
    const char* name;
    json switches;
    std::int64_t api_err, status;
    std::string result;        // expected Result ("*raw*": the raw body)
    std::string support_line;  // a text the support log must hold ("" for none)
  };
  const std::string html = "<html>busy</html>";
  const Case cases[] = {
      {"ok",
       {{"*", {{"body", R"({"errcode":0,"message":"ok"})"}}}},
       200,
       200,
       "{\n\t\"errcode\": 0,\n\t\"message\": \"ok\"\n}",
       ""},
      {"no errcode",
       {{"*", {{"body", R"({"message":"fine"})"}}}},
       200,
       200,
       "{\n\t\"message\": \"fine\"\n}",
       ""},
      {"refused", {{"*", {{"errcode", 5}, {"message", "bad report"}}}}, -3, 200, "*raw*", "Info: "},
      {"not json", {{"*", {{"body", html}}}}, -2, 200, html, "ERROR: "},
      {"errcode as text",
       {{"*", {{"body", R"({"errcode":"0"})"}}}},
       -2,
       200,
       R"({"errcode":"0"})",
       "ERROR: "},
      {"errcode with fraction",
       {{"*", {{"body", R"({"errcode":0.0})"}}}},
       -2,
       200,
       R"({"errcode":0.0})",
       "ERROR: "},
      // A byte-order mark is no JSON whitespace: the refusal behind it is
      // never read, let alone taken for a success.
      {"byte-order mark before a refusal",
       {{"*", {{"body", "\xEF\xBB\xBF{\"errcode\":5,\"message\":\"bad report\"}"}}}},
       -2,
       200,
       "\xEF\xBB\xBF{\"errcode\":5,\"message\":\"bad report\"}",
       "接口返回结果解析失败 invalid character 'ï' looking for beginning of value\n"},
      {"status 201", {{"*", {{"status", 201}}}}, -1, 201, "", "http 状态异常201"},
      {"json with 500",
       {{"*", {{"status", 500}, {"body", R"({"errcode":0})"}}}},
       -1,
       500,
       "",
       "http 状态异常500"},
      {"no reply", {{"*", {{"no_reply", true}}}}, -1, 0, "", "http 状态异常0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lab_.SetSwitches(c.switches);
    probed_.clear();
    CapturedLog support;
    auto ctx = Context();
    ctx.support = support.loggers.get();
    ApiRun::ApiStr api = Report();
    api.GetApi(ctx);
    EXPECT_EQ(api.ApiErr, c.api_err);
    EXPECT_EQ(api.StatusCode, c.status);
    if (c.result == "*raw*") {
      EXPECT_EQ(json::parse(api.Result)["message"], "bad report");
    } else {
      EXPECT_EQ(api.Result, c.result);
    }
    EXPECT_EQ(probed_.size(), c.api_err == -1 ? 1U : 0U);
    EXPECT_EQ(api.NetWork, c.api_err == -1);
    const std::string log = support.Text();
    if (c.support_line.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.support_line), std::string::npos) << log;
    }
  }
}

TEST_F(ApiCallTest, SupportLogLinesOfRefusalAndUnreadableReply) {
  lab_.SetSwitches({{"*", {{"errcode", 5}, {"message", "bad report"}}}});
  ApiRun::ApiStr refused = Report();
  refused.GetApi(Context());
  lab_.SetSwitches({{"*", {{"body", "<html>busy</html>"}}}});
  ApiRun::ApiStr unreadable = Report();
  unreadable.GetApi(Context());
  const std::string log = support_.loggers ? support_.Text() : "";
  EXPECT_NE(log.find(" api_call.cpp:"), std::string::npos);  // the source position of the line
  EXPECT_NE(log.find(": 接口返回 bad report\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": 接口返回结果解析失败 "), std::string::npos) << log;
  EXPECT_NE(log.find("\n <html>busy</html> \n"), std::string::npos) << log;
}

// A compressed reply is read like any other once decoded; one that cannot be
// decoded stays unreadable (class -2). br is decoded only where this libcurl
// has it (the Windows build has gzip and deflate only).
TEST_F(ApiCallTest, CompressedRepliesAreDecodedAndUndecodableOnesUnreadable) {
  const bool brotli = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_BROTLI) != 0;
  struct Case {
    const char* name;
    json switches;
    std::int64_t api_err;
    bool raw = false;  // the reply is a plain page, named as encoded
  };
  const Case cases[] = {
      {"gzip", {{"*", {{"gzip", true}}}}, 200},
      {"deflate", {{"*", {{"deflate", true}}}}, 200},
      // The lab's HTTP library compresses this type itself and picks br.
      {"br", {{"*", {{"content_type", "application/json"}}}}, brotli ? 200 : -2},
      {"says gzip, is not", {{"*", {{"content_encoding", "gzip"}, {"body", "<html>busy</html>"}}}}, -2, true},
      {"unknown encoding", {{"*", {{"content_encoding", "x-lab"}, {"body", "<html>busy</html>"}}}}, -2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lab_.Reset();
    lab_.SetSwitches(c.switches);
    CapturedLog support;
    auto ctx = Context();
    ctx.support = support.loggers.get();
    ApiRun::ApiStr api = Report();
    api.GetApi(ctx);
    EXPECT_EQ(api.ApiErr, c.api_err) << support.Text();
    EXPECT_EQ(api.StatusCode, 200);
    // The answer arrived: no transfer failure on standard error either way.
    EXPECT_EQ(stdlog_.Text().find("read "), std::string::npos) << stdlog_.Text();
    if (c.api_err == 200) {
      EXPECT_EQ(
          api.Result,
          "{\n\t\"errcode\": 0,\n\t\"message\": \"ok\",\n\t\"tag\": \"120\",\n\t\"veltra_data\": null\n}");
      EXPECT_EQ(support.Text(), "");
    } else {
      // The reply as the lab sent it, undecoded, in Result and the log line.
      const std::string raw = "<html>busy</html>";
      if (c.raw) {
        EXPECT_EQ(api.Result, raw);
        EXPECT_NE(support.Text().find("\n " + raw + " "), std::string::npos) << support.Text();
      }
      EXPECT_NE(support.Text().find("接口返回结果解析失败 "), std::string::npos) << support.Text();
    }
    const auto calls = lab_.Calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0]["headers"]["Accept-Encoding"], "gzip, deflate, br");
  }
}

// Runs `work` on a thread whose stack is 1 MiB, the size Windows gives.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1024 * 1024);
  pthread_t thread;
  auto* job =
      new std::function<void()>(work);  // NOLINT(cppcoreguidelines-owning-memory): freed by the thread
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(arg));
                  (*owned)();
                  return nullptr;
                },
                job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Replies nested past any real one, or larger than any real one, end as a
// clean class -2 with a clear reason, also on a small thread stack.
TEST_F(ApiCallTest, DeepOrHugeRepliesAreRefusedCleanly) {
  const std::size_t deep = 300000;
  struct Case {
    const char* name;
    std::string body;
    std::int64_t api_err;
    std::string reason;  // in the support log line
  };
  const Case cases[] = {
      {"deep veltra_data",
       R"({"errcode":0,"veltra_data":)" + std::string(deep, '[') + std::string(deep, ']') + "}", -2,
       "reply nests arrays and objects deeper than 256 levels"},
      {"deep errcode", R"({"errcode":)" + std::string(deep, '[') + std::string(deep, ']') + "}", -2,
       "reply nests arrays and objects deeper than 256 levels"},
      {"deep top level", std::string(deep, '[') + std::string(deep, ']'), -2,
       "reply nests arrays and objects deeper than 256 levels"},
      {"brackets inside a text do not count",
       R"({"errcode":0,"message":")" + std::string(deep, '[') + "\\\"" + std::string(deep, '{') + R"("})",
       200, ""},
      {"a nested reply within the cap",
       R"({"errcode":0,"veltra_data":)" + std::string(200, '[') + std::string(200, ']') + "}", 200, ""},
      {"9 MiB", R"({"errcode":0,"message":")" + std::string(9U << 20U, 'm') + R"("})", -2,
       "reply body reaches the cap of 8388608 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lab_.SetSwitches({{"*", {{"body", c.body}}}});
    CapturedLog support;
    auto ctx = Context();
    ctx.support = support.loggers.get();
    ApiRun::ApiStr api = Report();
    OnSmallStack([&] { api.GetApi(ctx); });
    EXPECT_EQ(api.ApiErr, c.api_err);
    const std::string log = support.Text();
    if (c.reason.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find("接口返回结果解析失败 " + c.reason), std::string::npos) << log.substr(0, 300);
      EXPECT_LT(log.size(), 2U << 20U) << "a capped body is not copied whole into the log";
    }
  }
}

TEST_F(ApiCallTest, IndentedResultWritesNumbersAsDoublesAndEscapes) {
  lab_.SetSwitches({{"*", {{"body", R"({"z":[1,2.50,{"x":"<&>"}],"a":1e21,"n":null,"e":{},"errcode":0})"}}}});
  ApiRun::ApiStr api = Report();
  api.GetApi(Context());
  ASSERT_EQ(api.ApiErr, 200);
  EXPECT_EQ(
      api.Result,
      "{\n\t\"a\": 1e+21,\n\t\"e\": {},\n\t\"errcode\": 0,\n\t\"n\": null,\n\t\"z\": [\n\t\t1,\n\t\t2.5,\n"
      "\t\t{\n\t\t\t\"x\": \"\\u003c\\u0026\\u003e\"\n\t\t}\n\t]\n}");
}

// Numbers of a successful reply pass through a double and come out as Go's
// encoder writes a float64: shortest digits that read back to the same
// double, plain decimals from 1e-6 up to below 1e21, exponent form outside
// that range, a negative zero as "-0". A number past the largest double is
// null: no field of the reply record reads it, so only the re-read meets it.
TEST_F(ApiCallTest, IndentedResultNumbersAreDoubles) {
  struct Case {
    const char* number;  // as the reply writes it
    const char* text;    // in the indented Result
  };
  const Case cases[] = {
      {"0", "0"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"-0e-5", "-0"},
      {"0E+7", "0"},
      {"-42", "-42"},
      {"1.0", "1"},
      {"2.50", "2.5"},
      {"0.1", "0.1"},
      {"1E2", "100"},
      {"1e+2", "100"},
      {"1.5e3", "1500"},
      {"0.000001", "0.000001"},
      {"1e-6", "0.000001"},
      {"0.000001234", "0.000001234"},
      {"1e-7", "1e-7"},
      {"1e-07", "1e-7"},
      {"-1.5e-7", "-1.5e-7"},
      {"1e20", "100000000000000000000"},
      {"1e21", "1e+21"},
      {"123456789e13", "1.23456789e+21"},
      {"9007199254740993", "9007199254740992"},          // 2^53 + 1 rounds to even
      {"12345678901234567890", "12345678901234567000"},  // past int64, within uint64
      {"18446744073709551615", "18446744073709552000"},
      {"-9223372036854775808", "-9223372036854776000"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},  // smallest normal double
      {"5e-324", "5e-324"},                                    // smallest double
      {"4.9406564584124654e-324", "5e-324"},
      {"2e-324", "0"},  // below half the smallest double: zero
      {"-1e-400", "-0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},  // largest double
      {"1.7976931348623158e308", "1.7976931348623157e+308"},  // rounds to it
      // Past it, under a key the reply record does not read: never converted
      // while reading, written as null by the generic re-read.
      {"1.7976931348623159e308", "null"},
      {"1e309", "null"},
      {"-1e400", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string body = std::string(R"({"errcode":0,"n":)") + c.number + "}";
    lab_.SetSwitches({{"*", {{"body", body}}}});
    CapturedLog support;
    auto ctx = Context();
    ctx.support = support.loggers.get();
    ApiRun::ApiStr api = Report();
    api.GetApi(ctx);
    EXPECT_EQ(api.ApiErr, 200) << support.Text();
    EXPECT_EQ(api.Result, std::string("{\n\t\"errcode\": 0,\n\t\"n\": ") + c.text + "\n}");
  }
  // Inside "veltra_data", which the record reads whole, it fails the reply.
  // Nested values and an errcode written "-0" (which reads as the integer 0)
  // the same way.
  lab_.SetSwitches({{"*", {{"body", R"({"errcode":0,"veltra_data":{"a":[0,1e400]}})"}}}});
  ApiRun::ApiStr bad = Report();
  bad.GetApi(Context());
  EXPECT_EQ(bad.ApiErr, -2);
  EXPECT_EQ(bad.Result, R"({"errcode":0,"veltra_data":{"a":[0,1e400]}})");
  lab_.SetSwitches({{"*", {{"body", R"({"errcode":-0,"veltra_data":{"a":[-0,{"b":-0.0}]}})"}}}});
  ApiRun::ApiStr nested = Report();
  nested.GetApi(Context());
  ASSERT_EQ(nested.ApiErr, 200);
  EXPECT_EQ(nested.Result,
            "{\n\t\"errcode\": -0,\n\t\"veltra_data\": {\n\t\t\"a\": [\n\t\t\t-0,\n\t\t\t{\n\t\t\t\t\"b\": "
            "-0\n\t\t\t}\n\t\t]\n\t}\n}");
}

TEST_F(ApiCallTest, ServerDownRunsTheProbeOfTheReferenceHost) {
  settings_.ApiProduction = "https://127.0.0.1:" + std::to_string(ClosedPort());
  for (const bool answers : {true, false}) {
    probe_answers_ = answers;
    probed_.clear();
    ApiRun::ApiStr api = Report();
    api.GetApi(Context());
    EXPECT_EQ(api.ApiErr, -1);
    EXPECT_EQ(api.StatusCode, 0);
    EXPECT_EQ(api.Result, "");
    EXPECT_EQ(api.NetWork, answers);
    EXPECT_EQ(probed_, std::vector<std::string>{"reference.test"});
  }
  EXPECT_NE(support_.Text().find("ERROR: "), std::string::npos);
  EXPECT_NE(support_.Text().find(": http 状态异常0\n"), std::string::npos) << support_.Text();
}

TEST_F(ApiCallTest, RequestHeadersCookiesAndSignatureReachTheBackend) {
  for (const bool zk : {false, true}) {
    ApiRun::ApiStr api = Report();
    api.ZK = zk;
    api.Service = 1;
    api.GetApi(Context());
    EXPECT_EQ(api.ApiErr, 200);
  }
  ApiRun::ApiStr again = Report();
  again.GetApi(Context());
  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0]["base"], "product-test");
  EXPECT_EQ(calls[1]["base"], "fontlib-test");
  EXPECT_EQ(calls[2]["base"], "product-production");
  for (const auto& call : calls) {
    EXPECT_TRUE(call["signature_ok"].get<bool>());
    EXPECT_EQ(call["path"], "clientError");
    const auto& h = call["headers"];
    EXPECT_EQ(h["Referer"], "https://127.0.0.1:48443/");
    EXPECT_EQ(h["Accept-Encoding"], "gzip, deflate, br");
    EXPECT_EQ(h["Accept-Language"], "zh-CN");
    EXPECT_EQ(h["Content-Type"], "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(calls[0]["headers"]["User-Agent"], ApiRun::agent_list[1]);
  EXPECT_EQ(calls[1]["headers"]["User-Agent"], ApiRun::agent_list[0]);
  EXPECT_NE(calls[1]["headers"]["User-Agent"].get<std::string>().find("Veltra字库/1.1.3"), std::string::npos);
  EXPECT_EQ(FormValue(calls[1], "platform"), "vt_windows");
  // The reply to the first call set a cookie for 127.0.0.1.
  EXPECT_NE(calls[1]["headers"].value("Cookie", "").find("pelmo_lab=product-test"), std::string::npos);
}

TEST_F(ApiCallTest, WrongSigningKeyIsRefusedByTheBackend) {
  settings_.SigningKey = Secret("wrong-key!");
  ApiRun::ApiStr api = Report();
  api.GetApi(Context());
  EXPECT_EQ(api.ApiErr, -3);
  EXPECT_FALSE(lab_.Calls().at(0)["signature_ok"].get<bool>());
}

TEST_F(ApiCallTest, ShowParAndEchoLines) {
  ApiRun::ApiStr api = Report();
  api.ShowPar = true;
  api.Echo = true;
  api.GetApi(Context());
  ASSERT_EQ(api.ApiErr, 200);
  const std::string log = support_.Text();
  const auto url_at = log.find(": " + api.URL + "\n");
  const auto par_at = log.find(R"(: {"SystemVersion":)");
  const auto secret_at = log.find(R"("secret":")" + DefaultText(api.Par.at("secret")) + "\"");
  const auto runtime_at = log.find(": start");
  const auto result_at = log.find(": {\n\t\"errcode\": 0,");
  EXPECT_NE(url_at, std::string::npos) << log;
  EXPECT_NE(secret_at, std::string::npos) << log;
  EXPECT_LT(url_at, par_at);
  EXPECT_LT(par_at, runtime_at);
  EXPECT_LT(runtime_at, result_at);
  EXPECT_EQ(log.find(LabBackend::kSigningKey), std::string::npos);

  // With Echo and any other class nothing follows.
  lab_.SetSwitches({{"*", {{"errcode", 9}}}});
  CapturedLog other;
  auto ctx = Context();
  ctx.support = other.loggers.get();
  ApiRun::ApiStr refused = Report();
  refused.Echo = true;
  refused.GetApi(ctx);
  EXPECT_EQ(other.Text().find(": start"), std::string::npos);
}

// After a login every request goes through the proxy; the token is kept for
// the process and sent as "token".
TEST_F(ApiCallTest, LoginTokenIsKeptAndEveryLaterRequestUsesTheProxy) {
  TestProxy proxy;
  Requests::PostRoute.ProxyUrl = proxy.Url();
  ApiRun::ApiStr first = Report();
  first.Login = true;
  first.CasePar.erase("token");
  first.GetApi(Context());
  ASSERT_EQ(first.ApiErr, 200) << support_.Text();
  EXPECT_TRUE(Requests::PostRoute.IsProxy);
  const std::string token = ApiRun::Token;
  EXPECT_EQ(token.size(), 32U);

  ApiRun::ApiStr second = Report();  // no login needed, still proxied
  second.Service = 1;
  second.GetApi(Context());
  ApiRun::ApiStr third = Report();
  third.Login = true;
  third.CasePar.erase("token");
  third.GetApi(Context());

  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 4U);
  EXPECT_EQ(calls[0]["path"], "login");
  EXPECT_EQ(FormValue(calls[0], "tag"), "114");
  EXPECT_EQ(FormValue(calls[0], "name"), LabBackend::kLoginName);
  EXPECT_TRUE(calls[0]["signature_ok"].get<bool>());
  EXPECT_EQ(FormValue(calls[1], "token"), token);
  EXPECT_EQ(FormValue(calls[3], "token"), token);  // no second login
  const auto lines = proxy.RequestLines();
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0].rfind("CONNECT 127.0.0.1:", 0), 0U) << lines[0];
  EXPECT_EQ(lines[2], "POST " + settings_.ApiTest + "/clientError HTTP/1.1");
  // The account and password never reach a log.
  for (const std::string& text : {support_.Text(), stdlog_.Text()}) {
    EXPECT_EQ(text.find(LabBackend::kLoginPassword), std::string::npos);
    EXPECT_EQ(text.find(LabBackend::kLoginName), std::string::npos);
  }
  EXPECT_NE(stdlog_.Text().find("使用代理"), std::string::npos);
}

TEST_F(ApiCallTest, FailedLoginSendsNothingAndTheNextCallTriesAgain) {
  TestProxy proxy;
  Requests::PostRoute.ProxyUrl = proxy.Url();
  lab_.SetSwitches({{"login", {{"errcode", 7}, {"message", "login refused"}}}});
  ApiRun::ApiStr api = Report();
  api.Login = true;
  api.GetApi(Context());
  EXPECT_EQ(api.ApiErr, -4);
  EXPECT_EQ(api.StatusCode, 0);
  EXPECT_EQ(ApiRun::Token, "");
  auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0]["path"], "login");
  const std::string log = support_.Text();
  const auto info_at = log.find("Info: ");
  EXPECT_NE(log.find(": 接口返回异常  {"), std::string::npos) << log;
  EXPECT_NE(log.find("} login refused <nil>\n"), std::string::npos) << log;
  EXPECT_GT(log.find(": token 获取异常\n"), info_at);

  lab_.SetSwitches(json::object());
  ApiRun::ApiStr retry = Report();
  retry.Login = true;
  retry.GetApi(Context());
  EXPECT_EQ(retry.ApiErr, 200);
  calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[1]["path"], "login");
  EXPECT_EQ(calls[2]["path"], "clientError");
}

// A login reply that cannot be read is a failed login: its line holds the
// body, the message read (every member is read, also after one of the wrong
// kind) and the first error.
TEST_F(ApiCallTest, UnreadableLoginReplyLogsBodyMessageAndError) {
  TestProxy proxy;
  Requests::PostRoute.ProxyUrl = proxy.Url();
  struct Case {
    const char* what;
    std::string body;
    std::string line;  // after "接口返回异常 ", the body, the message and the error
  };
  const std::string bom_body =
      "\xEF\xBB\xBF{\"errcode\":0,\"message\":\"ok\",\"veltra_data\":{\"token\":\"t\"}}";
  const Case cases[] = {
      {"byte-order mark before a good login", bom_body,
       bom_body + "  invalid character 'ï' looking for beginning of value\n"},
      {"errcode as a text, then the message", R"({"errcode":"5","message":"x"})",
       R"({"errcode":"5","message":"x"} x cannot read string "5" as the integer "errcode")"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lab_.SetSwitches({{"login", {{"body", c.body}}}});
    CapturedLog support;
    auto ctx = Context();
    ctx.support = support.loggers.get();
    ApiRun::ApiStr api = Report();
    api.Login = true;
    api.GetApi(ctx);
    EXPECT_EQ(api.ApiErr, -4);
    EXPECT_EQ(ApiRun::Token, "");
    const std::string log = support.Text();
    EXPECT_NE(log.find(": 接口返回异常  " + c.line), std::string::npos) << log;
    EXPECT_NE(log.find(": token 获取异常\n"), std::string::npos) << log;
  }
}

TEST_F(ApiCallTest, LoginWithoutTokenGoesAheadAndLogsInAgainNextTime) {
  TestProxy proxy;
  Requests::PostRoute.ProxyUrl = proxy.Url();
  lab_.SetSwitches({{"login", {{"omit_token", true}}}});
  for (int i = 0; i < 2; ++i) {
    ApiRun::ApiStr api = Report();
    api.Login = true;
    api.CasePar.erase("token");
    api.GetApi(Context());
    EXPECT_EQ(api.ApiErr, 200);
  }
  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 4U);
  EXPECT_EQ(calls[0]["path"], "login");
  EXPECT_EQ(calls[2]["path"], "login");
  EXPECT_EQ(FormValue(calls[1], "token"), "");
  EXPECT_EQ(ApiRun::Token, "");
}

}  // namespace
}  // namespace pelmo::test
