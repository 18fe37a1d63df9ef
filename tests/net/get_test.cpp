// The GET probe against the lab's real servers.
#include "net/get.hpp"

#include <map>
#include <set>

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log/logger.hpp"
#include "net/body_limits.hpp"
#include "net/net_facilities.hpp"
#include "net/query.hpp"
#include "support/lab_process.hpp"
#include "support/lab_suite.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;

class GetProbe : public LabSuite {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LabSuite::SetUp());
    Settings settings;
    settings.CaFile = lab_->ca_file();
    net_ = net::MakeNetFacilities(settings);
  }
  net::ResponseInfo Get(const std::string& url, const AnyMap& par = {}, const AnyMap& headers = {}) {
    return net::GET(*net_, url, par, headers);
  }
  std::string Content(const std::string& path) const { return "https://" + lab_->content() + path; }
  static json Echo(const net::ResponseInfo& r) { return json::parse(r.Response, nullptr, false); }

  std::unique_ptr<net::NetFacilities> net_;
};

TEST_F(GetProbe, PageAnswered) {
  const auto r = Get(Content("/webs/pro/pl_windows/0.9.9.40_beta"));
  ASSERT_FALSE(r.Error) << r.Error->text;
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.Response, "pelmo web 0.9.9.40_beta");
  EXPECT_TRUE(r.Cancel);
  EXPECT_FALSE(r.TimeOut);
  EXPECT_EQ(r.TimecountStr, fmt::format("{:.3f}", static_cast<double>(r.Timesince.count()) / 1e9));
  r.Cancel();  // releasing the deadline after the exchange is harmless
}

TEST_F(GetProbe, ErrorStatusIsAnAnswerWithItsBody) {
  lab_->Switch({{"content", {{"/webs/pro/pl_windows/0.9.9.40_beta", {{"status", 404}, {"body", "gone"}}}}}});
  const auto r = Get(Content("/webs/pro/pl_windows/0.9.9.40_beta"));
  EXPECT_FALSE(r.Error);
  EXPECT_EQ(r.StatusCode, 404);
  EXPECT_EQ(r.Response, "gone");
}

TEST_F(GetProbe, FailuresBeforeAnyAnswer) {
  lab_->Switch({{"content", {{"/loop", {{"redirect", "/loop"}}}}}});
  struct Case {
    const char* what;
    std::string url;
    bool cancel_present;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"unparsable URL", "https://exa mple.com/", false, "invalid URL"},
      {"no scheme", "127.0.0.1/web/pro/", true, "no protocol scheme"},
      {"refused connection", fmt::format("http://127.0.0.1:{}/", ClosedPort()), true, ""},
      {"more than 10 redirects", Content("/loop"), true, "redirect"},
      {"CA bundle that cannot be read", "https://" + lab_->content() + "/", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto url = c.url;
    if (std::string(c.what) == "CA bundle that cannot be read") {
      net_->route.CaFile = "/dev/null/none";  // no trusted CA at all: the lab's certificate cannot verify
    }
    const auto r = Get(url);
    ASSERT_TRUE(r.Error);
    EXPECT_NE(r.Error->text.find(c.error_part), std::string::npos) << r.Error->text;
    EXPECT_EQ(r.StatusCode, 0);
    EXPECT_EQ(r.Timecount, 0);
    EXPECT_TRUE(r.TimecountStr.empty());
    EXPECT_TRUE(r.Response.empty());
    EXPECT_EQ(static_cast<bool>(r.Cancel), c.cancel_present);
  }
}

TEST_F(GetProbe, TlsFailsAgainstTheSystemBundle) {
  net_->route.CaFile.clear();
  const auto r = Get(Content("/webs/pro/pl_windows/0.9.9.40_beta"));
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.StatusCode, 0);
}

TEST_F(GetProbe, RedirectCookieGoesToTheFinalRequest) {
  lab_->Switch({{"content", {{"/step", {{"redirect", "/echo"}, {"set_cookie", "lab=fresh; Path=/"}}}}}});
  const auto r = Get(Content("/step"));
  ASSERT_FALSE(r.Error) << r.Error->text;
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(Echo(r)["cookie"], "lab=fresh");
  // The jar is process-wide: a later call still sends it.
  EXPECT_EQ(Echo(Get(Content("/echo")))["cookie"], "lab=fresh");
}

TEST_F(GetProbe, QueryIsEncodedAgainInKeyOrder) {
  struct Case {
    std::string query;
    AnyMap par;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"?b=2&a=1", {}, "/echo?a=1&b=2"},
      {"?x", {}, "/echo?x="},
      {"", {}, "/echo"},
      {"?b=2", {{"a", "x y"}, {"b", 3}}, "/echo?a=x+y&b=2&b=3"},
      {"?k=%2F%7e", {}, "/echo?k=%2F~"},
  };
  for (const auto& c : cases) {
    const auto r = Get(Content("/echo" + c.query), c.par);
    ASSERT_FALSE(r.Error) << r.Error->text;
    EXPECT_EQ(Echo(r)["target"], c.target) << c.query;
  }
}

TEST_F(GetProbe, HeadersInCanonicalFormAndFormContentType) {
  const auto r = Get(Content("/echo"), {}, {{"x-lab-probe", 5}, {"user-AGENT", "pelmo"}});
  ASSERT_FALSE(r.Error) << r.Error->text;
  const auto headers = Echo(r)["headers"];
  EXPECT_EQ(headers["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(headers["X-Lab-Probe"], "5");
  EXPECT_EQ(headers["User-Agent"], "pelmo");
  // A caller may replace the content type; a line break in a value never goes out.
  EXPECT_EQ(Echo(Get(Content("/echo"), {}, {{"content-type", "text/plain"}}))["headers"]["Content-Type"],
            "text/plain");
  const auto bad = Get(Content("/echo"), {}, {{"x-bad", "a\r\nInjected: 1"}});
  ASSERT_TRUE(bad.Error);
  EXPECT_EQ(bad.StatusCode, 0);
}

// The canonical form changes letters only; the GET leaves a name that is no
// header name as the caller spelt it, so its error names what was given.
TEST_F(GetProbe, HeaderNameThatIsNoTokenIsRefusedAsSpelt) {
  const std::vector<std::pair<std::string, std::string>> canonical = {
      {"user-agent", "User-Agent"}, {"X-PELMO-probe", "X-Pelmo-Probe"}, {"x-a b", "X-A b"}, {"", ""}};
  for (const auto& [name, expected] : canonical) EXPECT_EQ(net::CanonicalHeaderKey(name), expected) << name;
  const auto r = Get(Content("/echo"), {}, {{"x-lab bad", "1"}});
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->text, "invalid header name \"x-lab bad\"");
  EXPECT_EQ(r.StatusCode, 0);
}

TEST_F(GetProbe, SlowAnswerIsTimedUntilItsHeaders) {
  lab_->Switch({{"content", {{"/echo", {{"delay_ms", 1500}}}}}});
  const auto r = Get(Content("/echo"));
  ASSERT_FALSE(r.Error) << r.Error->text;
  EXPECT_GE(r.Timecount, 1500);
  EXPECT_EQ(r.Timecount, std::chrono::duration_cast<std::chrono::milliseconds>(r.Timesince).count());
  EXPECT_EQ(r.TimecountStr, fmt::format("{:.3f}", static_cast<double>(r.Timesince.count()) / 1e9));
  EXPECT_EQ(r.TimecountStr.substr(0, 2), "1.");
}

TEST_F(GetProbe, CutBodyKeepsWhatWasReadAndLogsIt) {
  auto captured = log::OpenLogFile(::testing::TempDir() + "/stdlog-" + std::to_string(::getpid()) + ".txt");
  ASSERT_TRUE(captured);
  const std::string path = ::testing::TempDir() + "/stdlog-" + std::to_string(::getpid()) + ".txt";
  log::SetStdLogTarget(captured.value());
  lab_->Switch({{"content", {{"/webs/pro/pl_windows/0.9.9.40_beta", {{"cut_after", 5}}}}}});
  const auto r = Get(Content("/webs/pro/pl_windows/0.9.9.40_beta"));
  log::SetStdLogTarget(log::StandardError());
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.Response, "pelmo");
  EXPECT_FALSE(r.TimecountStr.empty());
  const std::string logged = ReadFile(path);
  std::filesystem::remove(path);
  EXPECT_NE(logged.find(" errs    " + r.Error->text + "\n"), std::string::npos) << logged;
}

// A page that never ends, and a small gzip body on the page by address that
// inflates to 256 MiB, both stop at the cap of decoded bytes: the read fails
// and what was read, decoded, stays.
TEST_F(GetProbe, BodyStopsAtTheCapOfDecodedBytes) {
  // Without the cap only the deadline would end the endless page. It is far
  // above what either case takes, including the lab's compressing of the
  // bomb on a busy machine: the cap, not the clock, must end both.
  net_->route.TimeToOut = std::chrono::seconds(60);
  struct Case {
    const char* what;
    json switches;
    std::string url;
    char fill;
  };
  const std::vector<Case> cases = {
      {"endless page", {{"content", {{"/endless", {{"endless", true}}}}}}, Content("/endless"), 'p'},
      {"gzip bomb",
       {{"ipweb", {{"/web/pro/", {{"gzip_bomb", 256 << 20}}}}}},
       "http://" + lab_->ipweb() + "/web/pro/",
       '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lab_->Switch(c.switches);
    const auto r = Get(c.url);
    ASSERT_TRUE(r.Error);
    EXPECT_EQ(r.Error->text, fmt::format("page body reaches the cap of {} bytes", net::kMaxBody));
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_FALSE(r.TimeOut);
    EXPECT_EQ(r.Response.size(), net::kMaxBody);
    EXPECT_EQ(r.Response.find_first_not_of(c.fill), std::string::npos) << "not decoded";
  }
}

// The request names only encodings this libcurl build decodes.
TEST_F(GetProbe, AsksOnlyForEncodingsThisBuildDecodes) {
  const auto r = Get(Content("/echo"));
  ASSERT_FALSE(r.Error) << r.Error->text;
  const int features = curl_version_info(CURLVERSION_NOW)->features;
  const std::map<std::string, int> needs = {{"deflate", CURL_VERSION_LIBZ},
                                            {"gzip", CURL_VERSION_LIBZ},
                                            {"br", CURL_VERSION_BROTLI},
                                            {"zstd", CURL_VERSION_ZSTD}};
  std::string asked = Echo(r)["headers"].value("Accept-Encoding", "");
  std::set<std::string> names;
  for (std::size_t at = 0; at < asked.size();) {
    const std::size_t comma = asked.find(", ", at);
    names.insert(asked.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    at = comma == std::string::npos ? asked.size() : comma + 2;
  }
  for (const auto& [name, feature] : needs) {
    EXPECT_EQ(names.count(name) == 1, (features & feature) != 0) << name << " in \"" << asked << "\"";
    names.erase(name);
  }
  EXPECT_TRUE(names.empty()) << asked;
}

TEST_F(GetProbe, DeadlineEndsAHangingExchange) {
  net_->route.TimeToOut = std::chrono::milliseconds(300);
  lab_->Switch({{"content", {{"/echo", {{"delay_ms", 2000}}}}}});
  const auto r = Get(Content("/echo"));
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.StatusCode, 0);
}

// A 3xx with an empty Location is not followed; its status is the answer.
TEST_F(GetProbe, EmptyLocationIsTheAnswer) {
  lab_->Switch({{"content", {{"/nowhere", {{"redirect", ""}, {"status", 302}}}}}});
  const auto r = Get(Content("/nowhere"));
  ASSERT_FALSE(r.Error) << r.Error->text;
  EXPECT_EQ(r.StatusCode, 302);
}

// A security option that libcurl refuses (a CA file name longer than it
// takes) fails the call before anything is sent, even to a plain http page.
TEST_F(GetProbe, RefusedSecurityOptionFailsTheCall) {
  net_->route.CaFile = std::string(8'000'001, 'c');
  const auto r = Get("http://" + lab_->ipweb() + "/web/pro/");
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->text.rfind("cannot set CURLOPT_CAINFO: ", 0), 0U) << r.Error->text;
  EXPECT_EQ(r.StatusCode, 0);
}

TEST_F(GetProbe, ProxyUrlThatDoesNotParseFailsEveryCall) {
  net_->route.IsProxy = true;
  net_->route.ProxyUrl = "http://bad proxy:80";
  for (int i = 0; i < 2; ++i) {
    const auto r = Get(Content("/echo"));
    ASSERT_TRUE(r.Error);
    EXPECT_EQ(r.StatusCode, 0);
  }
}

TEST_F(GetProbe, NoProxyFromTheEnvironmentUnlessAsked) {
  // A proxy variable naming a closed port would break the call if it were used.
  const std::string proxy = fmt::format("http://127.0.0.1:{}", ClosedPort());
  ::setenv("https_proxy", proxy.c_str(), 1);
  ::setenv("HTTPS_PROXY", proxy.c_str(), 1);
  const auto r = Get(Content("/echo"));
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  EXPECT_FALSE(r.Error) << r.Error->text;
  EXPECT_EQ(r.StatusCode, 200);
}

}  // namespace
}  // namespace pelmo::test
