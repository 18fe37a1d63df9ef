// webCheck and webForIP against the lab.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/body_limits.hpp"
#include "support/lab_suite.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;

// Key under which the "content" switches address the page; the tests below change what webCheck
// reads by filing a body, a status or an endless reply under it.
constexpr const char* kPage = "/webs/pro/pl_windows/0.9.9.40_beta";

class WebChecks : public LabSuite {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LabSuite::SetUp());
    t_.UseLab(*lab_);
  }
  std::string Closed() const { return fmt::format("127.0.0.1:{}", ClosedPort()); }
  TestServices t_;
};

TEST_F(WebChecks, PageLoadedShowsItsText) {
  t_.app.webCheck();
  EXPECT_EQ(t_.label.shown, std::vector<std::string>{"web is pelmo web 0.9.9.40_beta"});
  EXPECT_EQ(t_.record.Text("cdn_web"), "通过");
  EXPECT_FALSE(t_.record.Contains("baidu_web"));
  EXPECT_EQ(t_.reports, 1);
  EXPECT_NE(t_.ToolLog().find("访问Pelmoweb返回内容 \n  pelmo web 0.9.9.40_beta\n"), std::string::npos);
}

// The status decides, not the text: an empty body still passes, and the label ends right after its
// prefix.
TEST_F(WebChecks, EmptyPageStillPasses) {
  lab_->Switch({{"content", {{kPage, {{"body", ""}}}}}});
  t_.app.webCheck();
  EXPECT_EQ(t_.label.shown, std::vector<std::string>{"web is "});
  EXPECT_EQ(t_.record.Text("cdn_web"), "通过");
}

// A long page goes into the label and the tool log cut after its first few
// kilobytes, with a marker; a page past the cap is a failed read.
TEST_F(WebChecks, LongPageIsShownCut) {
  // The head is one byte short of the shown limit, so the three-byte UTF-8 character after it
  // straddles the cut. The whole character has to go, which is why the marker names head.size()
  // and not the limit. The total is head.size() + 3 + 10000.
  const std::string head(net::kShownPageBytes - 1, 'a');
  lab_->Switch({{"content", {{kPage, {{"body", head + "\xe4\xb8\xad" + std::string(10000, 'b')}}}}}});
  t_.app.webCheck();
  const std::string shown =
      fmt::format("{} … [first {} of {} bytes shown]", head, head.size(), head.size() + 10003);
  EXPECT_EQ(t_.label.shown, std::vector<std::string>{"web is " + shown});
  EXPECT_EQ(t_.record.Text("cdn_web"), "通过");
  EXPECT_NE(t_.ToolLog().find("访问Pelmoweb返回内容 \n  " + shown + "\n"), std::string::npos);

  lab_->Switch({{"content", {{kPage, {{"endless", true}}}}}});
  // A second set of services, because label, record and tool log of the first still hold the
  // outcome of the cut page.
  TestServices endless;
  endless.UseLab(*lab_);
  endless.app.webCheck();
  const std::string failed =
      fmt::format("访问Pelmoweb报错 page body reaches the cap of {} bytes", net::kMaxBody);
  // The status 200 did arrive and is named in the label, but the body could not be read to its
  // end. That counts as a failed load and brings in the reference site.
  EXPECT_EQ(endless.label.shown, (std::vector<std::string>{"pelmo web error 200", "baidu page 200"}));
  EXPECT_EQ(endless.record.Text("cdn_web"), failed);
  // Bounds the tool log as well, so an endless page cannot fill it.
  EXPECT_LT(endless.ToolLog().size(), 64U * 1024U);
}

// A 404 is an answer from the content host, so the reference site has nothing to tell and its
// record stays absent. The outcome is still reported once and logged as an error.
TEST_F(WebChecks, OtherStatusIsRecordedWithoutReferenceFetch) {
  lab_->Switch({{"content", {{kPage, {{"status", 404}}}}}});
  t_.app.webCheck();
  EXPECT_EQ(t_.label.shown, std::vector<std::string>{"web is 404"});
  EXPECT_EQ(t_.record.Text("cdn_web"), "返回状态 404");
  EXPECT_FALSE(t_.record.Contains("baidu_web"));
  EXPECT_EQ(t_.reports, 1);
  EXPECT_NE(t_.ToolLog().find("ERROR: "), std::string::npos);
  EXPECT_NE(t_.ToolLog().find("访问Pelmoweb返回 404\n"), std::string::npos);
}

TEST_F(WebChecks, UnreachableContentFallsBackToTheReferenceSite) {
  struct Case {
    bool reference_up;
    std::vector<std::string> labels;
    std::string baidu_web;
  };
  // Both rows close the content host, which shows as status 0. The second closes the reference
  // host too, and its own 0 then lands in label and record; the report goes out either way.
  for (const Case& c : {Case{true, {"pelmo web error 0", "baidu page 200"}, "访问baidu 返回内容 \n  200"},
                        Case{false, {"pelmo web error 0", "baidu page 0"}, "访问baidu 返回内容 \n  0"}}) {
    TestServices t;
    t.UseLab(*lab_);
    t.env.settings.ContentHost = Closed();
    if (!c.reference_up) t.env.settings.ReferenceHost = Closed();
    t.app.webCheck();
    EXPECT_EQ(t.label.shown, c.labels);
    const auto cdn = t.record.Text("cdn_web").value_or("");
    EXPECT_EQ(cdn.rfind("访问Pelmoweb报错 ", 0), 0u) << cdn;
    // The error wording after the prefix is left open; the test asks just that there is some.
    EXPECT_GT(cdn.size(), std::string("访问Pelmoweb报错 ").size());
    EXPECT_EQ(t.record.Text("baidu_web"), c.baidu_web);
    EXPECT_EQ(t.reports, 1);
    const std::string log = t.ToolLog();
    EXPECT_NE(log.find("ERROR: "), std::string::npos);
    EXPECT_NE(log.find(": " + cdn + "\n"), std::string::npos) << log;
    if (c.reference_up) {
      EXPECT_NE(log.find("访问baidu 返回内容 \n  <html>"), std::string::npos) << log;
    }
  }
}

// webForIP returns an empty string on success and a message otherwise, and here a report is made
// on success alone. A redirect is followed and judged by its final status. The gzip row asks for
// 64 << 20 = 67108864, eight times the cap of 8388608 named in its expected texts.
TEST_F(WebChecks, PageByAddress) {
  struct Case {
    const char* what;
    json switches;
    bool closed;
    std::string returned;
    std::string ip_web_prefix;
    std::string label_prefix;
    int reports;
  };
  const std::vector<Case> cases = {
      {"200", json::object(), false, "", "通过", "get web to ip is 200", 1},
      {"302 then 200",
       {{"ipweb", {{"/web/pro/", {{"redirect", "/moved"}}}, {"/moved", {{"body", "ok"}}}}}},
       false,
       "",
       "通过",
       "get web to ip is 200",
       1},
      {"503",
       {{"ipweb", {{"/web/pro/", {{"status", 503}}}}}},
       false,
       "通过ip地址访问Pelmoweb返回状态非200",
       "返回状态 503",
       "get web to ip is 503",
       0},
      {"gzip bomb",
       {{"ipweb", {{"/web/pro/", {{"gzip_bomb", 64 << 20}}}}}},
       false,
       "通过ip地址访问Pelmoweb报错",
       "通过ip地址访问Pelmoweb报错 page body reaches the cap of 8388608 bytes",
       "get web to ip error page body reaches the cap of 8388608 bytes",
       0},
      {"no answer", json::object(), true, "通过ip地址访问Pelmoweb报错", "通过ip地址访问Pelmoweb报错 ",
       "get web to ip error ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lab_->Switch(c.switches);
    TestServices t;
    // New services for every row, since the label count and the report count below start from
    // zero.
    t.UseLab(*lab_);
    if (c.closed) t.env.settings.IpWebAddress = Closed();
    EXPECT_EQ(t.app.webForIP(), c.returned);
    const auto ip_web = t.record.Text("ip_web").value_or("");
    EXPECT_EQ(ip_web.rfind(c.ip_web_prefix, 0), 0u) << ip_web;
    // ASSERT rather than EXPECT, because the next line indexes the first label.
    ASSERT_EQ(t.label.shown.size(), 1u);
    EXPECT_EQ(t.label.shown[0].rfind(c.label_prefix, 0), 0u) << t.label.shown[0];
    if (c.closed) {
      // The error text of a refused connection is not fixed in the table, so what follows the
      // prefix in the record is compared with what follows it in the label.
      EXPECT_EQ(ip_web.substr(std::string("通过ip地址访问Pelmoweb报错 ").size()),
                t.label.shown[0].substr(c.label_prefix.size()));
    }
    EXPECT_EQ(t.reports, c.reports);
  }
}

}  // namespace
}  // namespace pelmo::test
