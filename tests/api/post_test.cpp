// The form POST transport against a local HTTP server of the test's own.
#include <httplib.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <regex>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Requests/form.hpp"
#include "Requests/requests.hpp"
#include "support/api_fixture.hpp"
#include "support/scoped_env.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;

// Answers /echo with what it received, and offers redirects, cookies, a
// compressible reply and a cut body.
class EchoServer {
 public:
  EchoServer() {
    // Registered for both methods because a redirected POST can arrive as a GET. The headers go
    // into an object keyed by name, so of a repeated header only the last value is seen.
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      json headers = json::object();
      for (const auto& [k, v] : req.headers) headers[k] = v;
      res.set_content(json{{"method", req.method}, {"body", req.body}, {"headers", headers}}.dump(),
                      "application/json; charset=utf-8");
    };
    server_.Post("/echo", echo);
    server_.Get("/echo", echo);
    // The status to answer with is taken from the path: /redirect/307 answers 307 and points to
    // /echo.
    server_.Post(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/echo", std::stoi(req.matches[1]));
    });
    server_.Post("/loop",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    // After the first 302 the client goes on with GET, so the loop needs this handler as well;
    // without it the second hop would end in a 404.
    server_.Get("/loop",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    server_.Post("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain; charset=utf-8");
    });
    server_.Post("/cookie/set", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "jar=kept; Path=/");
      res.set_content("{}", "application/json; charset=utf-8");
    });
    // "application/json" exactly: the server compresses when the request allows it.
    server_.Post("/compressible", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2000, 'x'), "application/json");
    });
    // Says gzip, sends plain bytes: a body that cannot be decoded.
    server_.Post("/bad-gzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content("not gzip at all", "application/octet-stream");
    });
    // The same in chunks (with an extension on the first one's size line).
    server_.Post("/bad-gzip-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        // The first chunk has 9 bytes and the second 6. The lower bound of 9 in the decoding test
        // comes from this split.
        sink.write("not gzip ", 9);
        sink.write("at all", 6);
        sink.done();
        return true;
      });
    });
    server_.Post("/cut", [](const httplib::Request&, httplib::Response& res) {
      // Announces 100 bytes but gives 10 and then fails, so the client has a complete status line
      // and headers with a partial body.
      res.set_content_provider(
          100, "text/plain",
          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset != 0) return false;
            sink.write("0123456789", 10);
            return false;  // the rest never comes: the connection is cut
          },
          [](bool) {});
    });
    // Takes the request and answers nothing until the server is being
    // stopped.
    server_.Post("/never", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the handler until the destructor sets the flag. The predicate covers spurious
      // wakeups and a flag that was set before the wait began.
      std::unique_lock lock(stopping_mutex_);
      stopping_changed_.wait(lock, [this] { return stopping_; });
      res.set_content("{}", "application/json");
    });
    // Headers at once, the body 300 ms later.
    server_.Post("/slow-body", [](const httplib::Request&, httplib::Response& res) {
      // The length is given up front, so the headers can go out before the provider is asked for
      // the body and starts to sleep.
      res.set_content_provider(
          4, "text/plain",
          [](std::size_t, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sink.write("slow", 4);
            return true;
          },
          [](bool) {});
    });
    // Binding before the thread starts means that port_ is known and no longer changes when Url()
    // is used. The wait below then makes sure that the server is running before a test posts to it
    // or the destructor stops it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~EchoServer() {
    {
      // Changing the flag under the lock keeps a /never handler from missing the wakeup between
      // its check of the flag and its wait.
      const std::lock_guard lock(stopping_mutex_);
      stopping_ = true;
    }
    // Must come before stop and join: a handler still waiting in /never would keep the server
    // thread from ending, and join would block.
    stopping_changed_.notify_all();
    server_.stop();
    thread_.join();
  }
  // The handlers and the thread hold this, so a copy would still refer to the first object.
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  [[nodiscard]] std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Address with port, the form in which Post reports the Host of its record.
  [[nodiscard]] std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex stopping_mutex_;
  std::condition_variable stopping_changed_;
  // Guarded by stopping_mutex_.
  bool stopping_ = false;
};

class PostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PostRoute is shared by the whole process, so each test starts from the direct route without
    // a proxy address or a CA file.
    Requests::PostRoute.IsProxy = false;
    Requests::PostRoute.ProxyUrl.clear();
    Requests::PostRoute.CaFile.clear();
  }
  void TearDown() override { Requests::PostRoute.IsProxy = false; }

  EchoServer server_;
  CapturedStdLog stdlog_;
};

TEST_F(PostTest, FormAndJsonBodiesWithTheirEscapingAndContentTypes) {
  struct Case {
    AnyMap par;
    bool is_json;
    std::string body, content_type;
  };
  // The keys are sorted whatever order the map is written in: b and a go out as a=7&b=x+y. In a
  // form a blank becomes a plus and a real plus becomes %2B, while ~ - _ . stay as they are. An
  // empty map gives an empty body that still has the form content type. In JSON numbers and
  // booleans keep their kind instead of turning into text.
  const Case cases[] = {
      {{{"b", "x y"}, {"a", 7}}, false, "a=7&b=x+y", "application/x-www-form-urlencoded"},
      {{{"error_tag", "网络检测"}},
       false,
       "error_tag=%E7%BD%91%E7%BB%9C%E6%A3%80%E6%B5%8B",
       "application/x-www-form-urlencoded"},
      {{{"k~-_.", "a&b=c/d+e"}}, false, "k~-_.=a%26b%3Dc%2Fd%2Be", "application/x-www-form-urlencoded"},
      {{}, false, "", "application/x-www-form-urlencoded"},
      {{{"b", "x<y&z>"}, {"a", 7}, {"c", true}, {"d", 1.5}},
       true,
       R"({"a":7,"b":"x\u003cy\u0026z\u003e","c":true,"d":1.5})",
       "application/json"},
  };
  for (const auto& c : cases) {
    // The last argument leaves out the timing fields, which are not looked at here.
    const auto res = Requests::Post(server_.Url("/echo"), c.par, {}, c.is_json, true);
    ASSERT_EQ(res.StatusCode, 200) << c.body;
    const json got = json::parse(res.Response);
    EXPECT_EQ(got["method"], "POST");
    EXPECT_EQ(got["body"], c.body);
    EXPECT_EQ(got["headers"]["Content-Type"], c.content_type);
  }
  EXPECT_EQ(stdlog_.Text(), "");
}

TEST_F(PostTest, ExtraHeadersTakeTheirCanonicalNameAndReplaceTheContentType) {
  // Each part between hyphens gets one capital and the rest in lowercase, so x-pELMO-probe arrives
  // as X-Pelmo-Probe. The number 5 is sent as text.
  const AnyMap headers{{"content-type", "text/plain"}, {"x-pELMO-probe", 5}, {"accept-language", "zh-CN"}};
  const auto res = Requests::Post(server_.Url("/echo"), {{"a", "1"}}, headers);
  const json got = json::parse(res.Response);
  EXPECT_EQ(got["headers"]["Content-Type"], "text/plain");
  EXPECT_EQ(got["headers"]["X-Pelmo-Probe"], "5");
  EXPECT_EQ(got["headers"]["Accept-Language"], "zh-CN");
  // libcurl can add an Expect header to a POST by itself; none may reach the server.
  EXPECT_FALSE(got["headers"].contains("Expect"));
}

TEST_F(PostTest, StatusOtherThan200IsANormalRecordWithoutLogLine) {
  const auto res = Requests::Post(server_.Url("/missing"), {});
  // A 404 is still an answer, so the record is filled as for a 200. Status 0 stands for an
  // exchange that brought no answer.
  EXPECT_EQ(res.StatusCode, 404);
  EXPECT_EQ(res.Response, "no such page");
  EXPECT_EQ(res.Host, server_.Host());
  EXPECT_EQ(stdlog_.Text(), "");
}

TEST_F(PostTest, RefusedConnectionGivesStatusZeroAndTheFailureLine) {
  const std::string host = "127.0.0.1:" + std::to_string(ClosedPort());
  // Taken before the call, in the same milliseconds as StartTime, to give a lower bound for it.
  const auto before = Requests::UnixMillis(std::chrono::system_clock::now());
  const auto res = Requests::Post("http://" + host + "/clientError", {{"a", "1"}});
  EXPECT_EQ(res.StatusCode, 0);
  EXPECT_EQ(res.Response, "");
  // Host and StartTime are filled although nothing answered; EndTime and RunTime stay empty
  // because no headers came.
  EXPECT_EQ(res.Host, host);
  EXPECT_GE(res.StartTime, before);
  EXPECT_EQ(res.EndTime, 0);
  EXPECT_EQ(res.RunTime, "");
  EXPECT_NE(stdlog_.Text().find("post 请求失败  Post \"http://" + host + "/clientError\": "),
            std::string::npos)
      << stdlog_.Text();
}

// A backend that takes the request and never answers is cut at the time
// limit: the same failure as no answer at all.
TEST_F(PostTest, TimeLimitEndsAnExchangeThatNeverAnswers) {
  // SetUp does not reset the time limit, so it is saved here and put back right after the call.
  // Later tests would otherwise run with 300 ms.
  const auto saved = Requests::PostRoute.TimeToOut;
  Requests::PostRoute.TimeToOut = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  const auto res = Requests::Post(server_.Url("/never"), {{"a", "1"}});
  const auto took = std::chrono::steady_clock::now() - started;
  Requests::PostRoute.TimeToOut = saved;
  EXPECT_EQ(res.StatusCode, 0);
  EXPECT_EQ(res.Response, "");
  // The server never answers: only the 300 ms limit can have ended the call
  // (the built-in one is far longer than this bound).
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(stdlog_.Text().find("post 请求失败  Post \"" + server_.Url("/never") + "\": "), std::string::npos)
      << stdlog_.Text();
}

TEST_F(PostTest, UnparsableUrlGivesAnEmptyRecordAndTheExceptionLine) {
  // The bracket of the IPv6 address is never closed. Parsing fails before the record is started,
  // so StartTime and Host stay empty too, unlike after a refused connection.
  const auto res = Requests::Post("http://[::1/clientError", {{"a", "1"}});
  EXPECT_EQ(res.StatusCode, 0);
  EXPECT_EQ(res.StartTime, 0);
  EXPECT_EQ(res.Host, "");
  EXPECT_NE(stdlog_.Text().find("请求发送过程中出现异常： "), std::string::npos) << stdlog_.Text();
}

TEST_F(PostTest, TimingFieldsAndSkip) {
  const auto full = Requests::Post(server_.Url("/echo"), {{"a", "1"}});
  EXPECT_GT(full.StartTime, 0);
  EXPECT_GE(full.EndTime, full.StartTime);
  EXPECT_GE(full.Timecount, 0);
  // Timecount is the same duration cut to whole milliseconds, and TimecountStr shows it with three
  // decimals.
  EXPECT_EQ(full.Timecount, std::chrono::duration_cast<std::chrono::milliseconds>(full.Timesince).count());
  EXPECT_TRUE(std::regex_match(full.TimecountStr, std::regex(R"(\d+\.\d{3})"))) << full.TimecountStr;
  // Groups 1 and 3 take the four-digit years, groups 2 and 4 the two digits after the seconds.
  // These look like a fraction of a second but repeat the year: 2024 goes with 24.
  const std::regex runtime(
      R"(start(\d{4})-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:(\d{2}) end (\d{4})-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:(\d{2})  \d+\.\d{3} S)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(full.RunTime, m, runtime)) << full.RunTime;
  EXPECT_EQ(m[1].str().substr(2), m[2].str());  // the year's last two digits again
  EXPECT_EQ(m[3].str().substr(2), m[4].str());

  // Skipping leaves out the derived durations and texts only; both time stamps, the host and the
  // body are still filled.
  const auto skipped = Requests::Post(server_.Url("/echo"), {{"a", "1"}}, {}, false, true);
  EXPECT_EQ(skipped.StatusCode, 200);
  EXPECT_GT(skipped.StartTime, 0);
  EXPECT_GE(skipped.EndTime, skipped.StartTime);
  EXPECT_EQ(skipped.Host, server_.Host());
  EXPECT_FALSE(skipped.Response.empty());
  EXPECT_EQ(skipped.Timecount, 0);
  EXPECT_EQ(skipped.TimecountStr, "");
  EXPECT_EQ(skipped.RunTime, "");
  EXPECT_EQ(skipped.Timesince.count(), 0);
}

TEST_F(PostTest, RunTimeStopsAtTheHeadersWhileTimecountIncludesTheBody) {
  const auto res = Requests::Post(server_.Url("/slow-body"), {});
  ASSERT_EQ(res.Response, "slow");
  // The number of seconds follows the last pair of blanks, as in "...:24  0.153 S". stod stops at
  // the blank before the S.
  const auto blank = res.RunTime.rfind("  ");
  ASSERT_NE(blank, std::string::npos) << res.RunTime;
  const double to_headers = std::stod(res.RunTime.substr(blank + 2));
  const double to_body_end = std::stod(res.TimecountStr);
  // The body comes 300 ms after the headers. Asking for a gap of only 200 ms leaves room for
  // scheduling delays.
  EXPECT_LT(to_headers + 0.2, to_body_end) << res.RunTime << " / " << res.TimecountStr;
}

TEST(RunTimeText, LocalTimesWithTheTwoDigitYearAndThreeDecimals) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so month 2 is March.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  // Lets mktime find out whether summer time applies. The local time then converts back to
  // 14:07:09 in whatever zone the test runs.
  tm.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  // 153 ms after a full second is still the same second, so both times read alike; the seconds at
  // the end come from the third argument.
  EXPECT_EQ(Requests::RunTimeText(when, when + std::chrono::milliseconds(153), 0.153),
            "start2024-03-05 14:07:09:24 end 2024-03-05 14:07:09:24  0.153 S");
}

TEST_F(PostTest, RedirectsTurnIntoGetOrRepeatThePost) {
  struct Case {
    int status;
    std::string method, body;
  };
  // 301, 302 and 303 drop the body together with the method; 307 and 308 must send both again
  // unchanged.
  const Case cases[] = {{301, "GET", ""},
                        {302, "GET", ""},
                        {303, "GET", ""},
                        {307, "POST", "a=1&b=2"},
                        {308, "POST", "a=1&b=2"}};
  for (const auto& c : cases) {
    const auto res =
        Requests::Post(server_.Url("/redirect/" + std::to_string(c.status)), {{"a", "1"}, {"b", "2"}});
    ASSERT_EQ(res.StatusCode, 200) << c.status;
    const json got = json::parse(res.Response);
    EXPECT_EQ(got["method"], c.method) << c.status;
    EXPECT_EQ(got["body"], c.body) << c.status;
  }
  EXPECT_EQ(stdlog_.Text(), "");
}

TEST_F(PostTest, EndlessRedirectsEndAsNoReply) {
  // Following stops at a limit, and the last 302 is not handed over as the result: the record has
  // status 0 and no body.
  const auto res = Requests::Post(server_.Url("/loop"), {});
  EXPECT_EQ(res.StatusCode, 0);
  EXPECT_EQ(res.Response, "");
  EXPECT_NE(stdlog_.Text().find("post 请求失败 "), std::string::npos);
}

TEST_F(PostTest, CookiesGoWithLaterRequests) {
  // Only the effect on the cookie jar matters, so the record is dropped.
  Requests::Post(server_.Url("/cookie/set"), {});
  const json got = json::parse(Requests::Post(server_.Url("/echo"), {}).Response);
  // The jar is process-wide, so other cookies for 127.0.0.1 may come along.
  EXPECT_NE(got["headers"].value("Cookie", "").find("jar=kept"), std::string::npos);
}

// The Accept-Encoding a caller names goes out byte for byte, and the body
// comes back decoded whatever it names; br only where this libcurl has it.
TEST_F(PostTest, CompressedBodyIsDecodedAndTheNamedAcceptEncodingSentAsGiven) {
  // Asked of the libcurl in use at run time, because brotli support depends on how that library
  // was built.
  const bool brotli = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_BROTLI) != 0;
  struct Case {
    const char* accept;  // nullptr: the caller names none
    bool decoded;
  };
  // Without brotli the last row expects a body that differs from the plain text, since the caller
  // named a coding that libcurl cannot undo.
  const Case cases[] = {
      {nullptr, true}, {"gzip", true}, {"gzip, deflate", true}, {"gzip, deflate, br", brotli}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept != nullptr ? c.accept : "none named");
    AnyMap headers;
    // With no entry in the map the transport names gzip by itself, which the next check expects.
    if (c.accept != nullptr) headers["Accept-Encoding"] = std::string(c.accept);
    const json echo = json::parse(Requests::Post(server_.Url("/echo"), {}, headers).Response);
    EXPECT_EQ(echo["headers"].value("Accept-Encoding", ""), c.accept != nullptr ? c.accept : "gzip");
    const auto res = Requests::Post(server_.Url("/compressible"), {}, headers);
    EXPECT_EQ(res.StatusCode, 200);
    EXPECT_EQ(res.Response == std::string(2000, 'x'), c.decoded) << res.Response.substr(0, 40);
  }
  // A body that cannot be decoded is handed over as far as it was received
  // (without chunk framing), never as if decoded. The read ends at the first
  // bytes that fail, so of a chunked body at least its first chunk is there.
  // The answer came, so no transfer failure is logged.
  for (const char* path : {"/bad-gzip", "/bad-gzip-chunked"}) {
    SCOPED_TRACE(path);
    // Only text logged after this point is searched, so lines from earlier requests do not count.
    const std::size_t log_before = stdlog_.Text().size();
    const auto bad = Requests::Post(server_.Url(path), {}, {{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(bad.StatusCode, 200);
    EXPECT_GE(bad.Response.size(), 9U);
    // rfind from position 0 tests for a prefix: what came back must be the beginning of the text
    // that was sent. An empty body would pass too, which is why the size is checked first.
    EXPECT_EQ(std::string("not gzip at all").rfind(bad.Response, 0), 0U) << bad.Response;
    EXPECT_EQ(stdlog_.Text().find("read ", log_before), std::string::npos) << stdlog_.Text();
  }
  // With gzip alone the whole text must come back, not just a beginning of it.
  const auto whole = Requests::Post(server_.Url("/bad-gzip"), {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(whole.Response, "not gzip at all");
}

TEST_F(PostTest, CutBodyKeepsStatusAndWhatWasRead) {
  // The headers arrived before the cut, so the status is kept and RunTime, which ends at the
  // headers, is filled. The failure shows only in the log line and the short body.
  const auto res = Requests::Post(server_.Url("/cut"), {});
  EXPECT_EQ(res.StatusCode, 200);
  EXPECT_EQ(res.Response, "0123456789");
  EXPECT_NE(res.RunTime, "");
  EXPECT_NE(stdlog_.Text().find("read  "), std::string::npos) << stdlog_.Text();
}

TEST_F(PostTest, ProxyRouteWritesItsLineAndGoesThroughTheProxy) {
  TestProxy proxy;
  Requests::PostRoute.IsProxy = true;
  Requests::PostRoute.ProxyUrl = proxy.Url();
  const auto res = Requests::Post(server_.Url("/echo"), {{"a", "1"}});
  EXPECT_EQ(res.StatusCode, 200);
  // A proxied plain HTTP request names the full URL in its request line, where a direct one has
  // only the path. Comparing the whole list also shows that there was exactly one request.
  EXPECT_EQ(proxy.RequestLines(), std::vector<std::string>{"POST " + server_.Url("/echo") + " HTTP/1.1"});
  EXPECT_NE(stdlog_.Text().find("使用代理\n"), std::string::npos);

  Requests::PostRoute.ProxyUrl = "http://[::1";  // cannot be parsed
  const auto bad = Requests::Post(server_.Url("/echo"), {{"a", "1"}});
  EXPECT_EQ(bad.StatusCode, 0);
  const std::string text = stdlog_.Text();
  // Searching from one past the first match finds a second copy of the line, so it is written even
  // when the proxy address turns out to be unusable.
  EXPECT_NE(text.find("使用代理\n", text.find("使用代理\n") + 1), std::string::npos);
  EXPECT_NE(text.find("post 请求失败 "), std::string::npos) << text;
}

// The proxy route is exactly ProxyUrl whatever no_proxy says; the direct route
// takes no proxy from the environment.
TEST_F(PostTest, ProxyVariablesOfTheEnvironmentDoNotChangeTheRoute) {
  {
    TestProxy proxy;
    Requests::PostRoute.IsProxy = true;
    Requests::PostRoute.ProxyUrl = proxy.Url();
    // libcurl reads these variables itself and would go around the proxy for a matching host; here
    // the star matches every host.
    ScopedEnv env({{"no_proxy", "*"}, {"NO_PROXY", "127.0.0.1,localhost,*"}});
    EXPECT_EQ(Requests::Post(server_.Url("/echo"), {}).StatusCode, 200);
    EXPECT_EQ(proxy.RequestLines(), std::vector<std::string>{"POST " + server_.Url("/echo") + " HTTP/1.1"});
  }
  {
    TestProxy proxy;
    Requests::PostRoute.IsProxy = false;
    // Each variable points to a working proxy, so a request that followed one of them would
    // succeed as well. Only the empty list of request lines below shows that the route was direct.
    ScopedEnv env({{"http_proxy", proxy.Url()},
                   {"HTTP_PROXY", proxy.Url()},
                   {"https_proxy", proxy.Url()},
                   {"HTTPS_PROXY", proxy.Url()},
                   {"all_proxy", proxy.Url()},
                   {"ALL_PROXY", proxy.Url()}});
    EXPECT_EQ(Requests::Post(server_.Url("/echo"), {}).StatusCode, 200);
    EXPECT_TRUE(proxy.RequestLines().empty());
  }
}

// A security option that libcurl refuses (here a CA file name longer than it
// takes) stops the request before anything is sent.
TEST_F(PostTest, RefusedSecurityOptionFailsTheRequest) {
  // One byte more than the 8,000,000 that libcurl accepts for a string option. The URL is plain
  // http and needs no CA file, yet the refused option has to stop the request.
  Requests::PostRoute.CaFile = std::string(8'000'001, 'c');
  const auto res = Requests::Post(server_.Url("/echo"), {{"a", "1"}});
  Requests::PostRoute.CaFile.clear();
  EXPECT_EQ(res.StatusCode, 0);
  EXPECT_EQ(res.Response, "");
  // The exception line, not the one for a failed transfer: the exchange never started.
  EXPECT_NE(stdlog_.Text().find("请求发送过程中出现异常： cannot set CURLOPT_CAINFO"), std::string::npos)
      << stdlog_.Text();
}

TEST_F(PostTest, CertificatesAreVerified) {
  auto& lab = LabBackend::Get();
  const std::string url = lab.Url("PELMO_API_PRODUCTION") + "/clientError";
  Requests::PostRoute.CaFile = "";  // the system bundle does not trust the test CA
  EXPECT_EQ(Requests::Post(url, {}).StatusCode, 0);
  EXPECT_NE(stdlog_.Text().find("post 请求失败 "), std::string::npos);
  Requests::PostRoute.CaFile = lab.CaFile();
  // The same URL works once the test CA is named, so the failure above came from the certificate
  // check and not from the address.
  EXPECT_EQ(Requests::Post(url, {}).StatusCode, 200);
}

}  // namespace
}  // namespace pelmo::test
