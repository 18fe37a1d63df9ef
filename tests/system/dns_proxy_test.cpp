/*
 * Runs the proxy switch-off and the DNS flush on a fake registry and fake commands, and checks the
 * label, logs, record and report count of each outcome. ProxyClear returns 200 after switching
 * off, 0 when it leaves the value as it is, and -1, -2 or -3 when the value has the wrong type,
 * the write fails or the key cannot be opened. ProxyClearFunc gives the same result on the label
 * and adds a report. The flush is judged by the record and the log.
 */
#include "app/checks/dns_proxy.hpp"

#include <gtest/gtest.h>

#include "system_fixture.hpp"

namespace pelmo::app {
namespace {

using platform::RegRoot;
using test::FakeDword;
using test::FakeQword;
using test::FakeRegValue;

class ProxyTest : public test::SystemFixture {
 protected:
  // Returns a reference into the fake registry, so tests can set values or errors on it before the
  // call and read the result back afterwards.
  test::FakeRegistry::Key& Settings() { return os->reg.At(RegRoot::CurrentUser, kInternetSettingsKey); }
};

struct ProxyCase {
  const char* name;
  std::optional<FakeRegValue> before;  // nullopt: the value is absent
  int code;
  const char* label;  // nullptr: the interface text pyDis
  std::vector<std::string> info;
  std::vector<std::string> errors;
  std::optional<FakeRegValue> after;
};

TEST_F(ProxyTest, StatusCodesLabelsLogsAndValue) {
  const std::vector<ProxyCase> cases = {
      // Windows reads a missing switch as 0 (a fresh profile has none).
      {"absent: off, nothing written", std::nullopt, 0, "代理未开启", {"代理未开启"}, {}, std::nullopt},
      {"dword 0", FakeDword{0}, 0, "代理未开启", {"代理未开启"}, {}, FakeDword{0}},
      {"dword 1", FakeDword{1}, 200, nullptr, {"代理已关闭"}, {}, FakeDword{0}},
      {"qword 1 becomes dword 0", FakeQword{1}, 200, nullptr, {"代理已关闭"}, {}, FakeDword{0}},
      {"qword 0", FakeQword{0}, 0, "代理未开启", {"代理未开启"}, {}, FakeQword{0}},
      {"dword 2: nothing logged", FakeDword{2}, 0, "代理未开启", {}, {}, FakeDword{2}},
      {"text", std::string("1"), -1, "代理关闭失败", {}, {"unexpected key value type"}, std::string("1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the value left by the previous case has to go first;
    // otherwise the "absent" state could not be set up.
    Settings().values.clear();
    if (c.before) Settings().values["ProxyEnable"] = *c.before;
    // The logs keep growing from case to case. Remembering their sizes lets the checks below
    // compare just the lines this case added.
    const auto info_before = Lines("Info").size();
    const auto errors_before = Lines("ERROR").size();

    EXPECT_EQ(app.ProxyClear(), c.code);

    EXPECT_EQ(label.shown.back(), c.label != nullptr ? std::string(c.label) : texts.pyDis);
    auto info = Lines("Info");
    auto errors = Lines("ERROR");
    EXPECT_EQ(std::vector<std::string>(info.begin() + static_cast<long>(info_before), info.end()), c.info);
    EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<long>(errors_before), errors.end()),
              c.errors);
    // Looked up with find because operator[] would create the missing value and hide the
    // difference between "absent" and "present".
    auto it = Settings().values.find("ProxyEnable");
    EXPECT_EQ(it != Settings().values.end() ? std::optional(it->second) : std::nullopt, c.after);
    EXPECT_EQ(os->reg.open_keys, 0) << "the key must be closed on every way out";
    // Reading and writing are both asked for in the one open call, even in cases that end up
    // writing nothing.
    EXPECT_EQ(os->reg.opens.back().access, platform::kKeyQueryValue | platform::kKeySetValue);
    EXPECT_EQ(os->reg.opens.back().root, RegRoot::CurrentUser);
  }
  EXPECT_EQ(reports, 0) << "the automatic check's proxy step submits no report";
  EXPECT_FALSE(record.Contains("DNS_Clear"));
  EXPECT_EQ(record.size(), 0U) << "the proxy switch-off writes nothing into the record";
}

TEST_F(ProxyTest, OpenFailureIsCodeMinus3) {
  Settings().open_error = "Access is denied.";
  EXPECT_EQ(app.ProxyClear(), -3);
  EXPECT_EQ(label.shown, std::vector<std::string>{"代理关闭失败"});
  // An open failure is logged as the bare system text, unlike the write failure below, which has
  // the label text in front of it.
  EXPECT_EQ(Lines("ERROR"), std::vector<std::string>{"Access is denied."});
}

TEST_F(ProxyTest, WriteFailureIsCodeMinus2AndGoesToBothLogs) {
  Settings().values["ProxyEnable"] = FakeDword{1};
  Settings().write_error = "Access is denied.";
  EXPECT_EQ(app.ProxyClear(), -2);
  EXPECT_EQ(label.shown.back(), "代理关闭失败");
  EXPECT_EQ(Lines("ERROR"), std::vector<std::string>{"代理关闭失败Access is denied."});
  // The standard log gets the system text alone after a date and time, without the Chinese prefix
  // that the ERROR line carries.
  EXPECT_TRUE(
      std::regex_match(StdLogText(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Access is denied\.\n)")))
      << StdLogText();
  EXPECT_EQ(os->reg.open_keys, 0);
}

TEST_F(ProxyTest, ButtonTwiceSwitchesOffThenFindsItOffAndReportsEachTime) {
  Settings().values["ProxyEnable"] = FakeDword{1};
  app.ProxyClearFunc();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(label.shown.back(), texts.pyDis);
  app.ProxyClearFunc();
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(label.shown.back(), "代理未开启");
  EXPECT_EQ(Lines("Info"), (std::vector<std::string>{"代理已关闭", "代理未开启"}));
}

TEST_F(ProxyTest, FailureTextsStayChineseInEitherLanguageButSuccessFollowsIt) {
  texts.UseChinese();
  Settings().values["ProxyEnable"] = FakeDword{1};
  EXPECT_EQ(app.ProxyClear(), 200);
  EXPECT_EQ(label.shown.back(), texts.pyDis);
  // Shows that the language really changed; with the English text still in place the check above
  // would hold as well.
  EXPECT_NE(texts.pyDis, "proxy Disable");
}

class DnsTest : public test::SystemFixture {};

// One run of the flush. Where `starts` is false no reply is registered, and the fake then answers
// that the program was not found.
struct DnsCase {
  const char* name;
  test::FakeCommands::Reply reply;
  bool starts;
  bool ok;
  std::string expect_log;  // substring of the tool log
};

TEST_F(DnsTest, FlushOutcomes) {
  const std::vector<DnsCase> cases = {
      {"success, output trimmed",
       {" \r\nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver Cache.\r\n\r\n", 0, true},
       true,
       true,
       ": DNS 缓存已清除 \nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver Cache.\n "
       "\n"},
      {"only white space", {" \r\n\t ", 0, true}, true, true, ": DNS 缓存已清除 \n\n \n"},
      {"text then non-zero exit",
       {"could not flush", 1, true},
       true,
       false,
       ": DNS 缓存清除失败 exit status 1\n"},
      {"cannot start",
       {"", 0, false},
       false,
       false,
       ": DNS 缓存清除失败 exec: \"ipconfig\": executable file not found in %PATH%\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os->cmd.replies.clear();
    if (c.starts) os->cmd.replies["ipconfig"] = c.reply;
    const int reports_before = reports;

    app.dnsClear();

    EXPECT_EQ(record.Text("DNS_Clear"), c.ok ? "通过" : "未通过");
    // The search covers the log of all cases so far, so each expected text must differ from those
    // of earlier cases. Only the ends of the output are trimmed: white space alone becomes an
    // empty text between the two line breaks, while the \r\n pairs inside the first case's output
    // stay.
    EXPECT_NE(LogText().find(c.expect_log), std::string::npos) << LogText();
    EXPECT_EQ(label.shown.back(), texts.dnsFlush) << "the label is not changed after the flush";
    EXPECT_EQ(reports, reports_before + 1);
    ASSERT_FALSE(os->cmd.calls.empty());
    EXPECT_EQ(os->cmd.calls.back().program, "ipconfig");
    EXPECT_EQ(os->cmd.calls.back().args, std::vector<std::string>{"/flushdns"});
  }
  EXPECT_EQ(LogText().find("could not flush"), std::string::npos)
      << "a failed command's output is not logged";
  // One line for each of the two failing cases, the non-zero exit and the program that cannot
  // start.
  EXPECT_EQ(Lines("ERROR").size(), 2U);
}

}  // namespace
}  // namespace pelmo::app
