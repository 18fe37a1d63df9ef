// The automatic check with fake operating-system facilities, a fake ICMP echo
// and real HTTP clients aimed at refused loopback ports.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "app/checks/dns_proxy.hpp"
#include "app/core/app_info.hpp"
#include "net/trace.hpp"
#include "support/recording_widgets.hpp"
#include "support/test_services.hpp"

namespace pelmo::app {
namespace {

using platform::RegRoot;
using test::FakeDword;

constexpr std::uint64_t kGiB = 1ULL << 30U;

struct CheckRun {
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<std::string> labels;
};

class CheckSequence : public testing::Test {
 protected:
  CheckSequence() {
    auto& key = t_.os.reg.At(RegRoot::CurrentUser, kInternetSettingsKey);
    key.values["ProxyEnable"] = FakeDword{1};
    t_.os.disk.SetLetters("C");
    t_.os.disk.space.insert_or_assign("C:", platform::DiskSpace{100 * kGiB, 50 * kGiB});
    t_.os.cmd.replies["ipconfig"] = {"Windows IP Configuration\r\n\r\nSuccessfully flushed.", 0, true};
    std::filesystem::create_directories(t_.dir / "Framework64/v4.0.30319");
    t_.os.hostinfo.dotnet_folder = t_.dir / "Framework64";
  }

  CheckRun Check() {
    test::RecordingLabel label;
    test::RecordingView view;
    AppInfo info{{}, &label, nullptr, &view, &t_.env};
    info.Check();
    EXPECT_EQ(view.cards.size(), 1U);
    EXPECT_FALSE(view.initial) << "the card replaces what the view showed";
    return {view.cards.empty() ? decltype(CheckRun::rows){} : view.cards.back().rows, label.texts};
  }

  test::TestServices t_;
};

TEST_F(CheckSequence, ContentAnswersOthersRefusedGivesItemsInStepOrder) {
  t_.icmp->answering = {"127.0.0.1"};
  CheckRun run = Check();
  const Texts& tx = t_.texts;
  std::vector<std::pair<std::string, std::string>> expected = {
      {tx.down_package_err, "未通过"}, {tx.pl_web, "未通过"},  {"通过ip地址访问Pelmoweb报错", "未通过"},
      {tx.pl_suc_msg, "通过"},         {"代理已关闭", "通过"}, {"磁盘检测", "通过"},
      {".NET版本 v4.0.30319", "通过"}};
  EXPECT_EQ(run.rows, expected);
  EXPECT_EQ(t_.icmp->runs, std::vector<std::string>{"127.0.0.1"})
      << "reference site is probed only after a failure";
  EXPECT_FALSE(t_.record.Contains("bd_ping"));
  EXPECT_EQ(t_.record.Text("pl_ping"), "通过");
  EXPECT_EQ(t_.record.Text("cdn_web"), "返回状态 0");
  EXPECT_EQ(t_.record.Text("zk_down")->rfind("未通过 check url : ", 0), 0U);
  EXPECT_EQ(t_.record.Text("DNS_Clear"), "通过");
  EXPECT_EQ(t_.record.Text("diskCheck"), "通过");
  EXPECT_TRUE(t_.record.Contains("system"));
  EXPECT_EQ(run.labels.front(), "开始自动检测网络环境，请稍等。。。");
  EXPECT_EQ(run.labels.back(), "检测完成");
  // No 200 by address: the report after the DNS step and the final one.
  ASSERT_EQ(t_.reports.load(), 2);
  EXPECT_EQ(t_.report_records[0].find("\".net\""), std::string::npos) << "the first report is sent mid-way";
  EXPECT_NE(t_.report_records[1].find("\".net\":\"v4.0.30319\""), std::string::npos);
}

// Each failed network step is followed by one trace of its host: one line
// in the tool log after the step's own lines, and the reason as the hint of
// that failed row. Rows, statuses, record and reports stay as they were. The
// steps here stop at the connection (refused), so each trace is made from
// the step's own evidence and the tracer is never asked to wait again.
TEST_F(CheckSequence, FailedNetworkStepsAreTracedOnceEachWithTheirRowHint) {
  t_.icmp->answering = {"127.0.0.1"};
  std::vector<std::string> traced;
  t_.env.Trace = [&traced](const net::TraceTarget& target) {
    traced.push_back(target.url);
    net::TraceOptions options;
    options.limit = std::chrono::seconds(5);
    return net::TraceHost(target, options);
  };
  test::RecordingLabel label;
  test::RecordingView view;
  AppInfo info{{}, &label, nullptr, &view, &t_.env};
  info.Check();
  ASSERT_EQ(view.cards.size(), 1U);
  const Texts& tx = t_.texts;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {tx.down_package_err, "未通过"}, {tx.pl_web, "未通过"},  {"通过ip地址访问Pelmoweb报错", "未通过"},
      {tx.pl_suc_msg, "通过"},         {"代理已关闭", "通过"}, {"磁盘检测", "通过"},
      {".NET版本 v4.0.30319", "通过"}};
  EXPECT_EQ(view.cards[0].rows, rows);
  EXPECT_TRUE(traced.empty()) << "a step that stopped at the connection is not traced again";
  const std::string refused =
      "The connection to 127.0.0.1:9 was refused: nothing listens there or a firewall rejects it";
  // Each failed row's tooltip: its host's verdict, then the trace's sentence.
  const std::string verdict =
      "Diagnosis [connection-refused] The connection to 127.0.0.1:9 was refused Fix: The server or a "
      "firewall "
      "refuses: contact support with the bundle\n";
  EXPECT_EQ(view.hints, (std::vector<std::pair<std::string, std::string>>{
                            {tx.down_package_err, verdict + refused},
                            {tx.pl_web, verdict + refused},
                            {"通过ip地址访问Pelmoweb报错", verdict + refused}}));
  EXPECT_EQ(view.verdicts, std::vector<std::string>{verdict.substr(0, verdict.size() - 1)});
  const std::string log = t_.ToolLog();
  std::size_t count = 0;
  for (std::size_t at = log.find("connection trace 127.0.0.1: "); at != std::string::npos;
       at = log.find("connection trace 127.0.0.1: ", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3U) << log;
  const auto page_line = log.find("访问Pelmoweb返回 0");
  ASSERT_NE(page_line, std::string::npos) << log;
  EXPECT_NE(log.find("connection trace 127.0.0.1: lookup ", page_line), std::string::npos) << log;
  EXPECT_NE(log.find("; connect 127.0.0.1:9 failed: Connection refused\n", page_line), std::string::npos)
      << log;
  EXPECT_EQ(t_.reports.load(), 2);
}

// Steps that got past the connection (here: HTTP 404 from a real server) are
// still traced stage by stage, each on a thread of its own beside the later
// steps, and joined before the card: every trace line comes after the
// step's own lines and before the card's rows have their hints.
TEST_F(CheckSequence, StepsThatGotFurtherAreTracedStageByStageBesideTheNextSteps) {
  test::Lab lab;
  ASSERT_TRUE(lab.ok());
  t_.UseLab(lab);
  lab.Switch({{"content", {{"*", {{"status", 404}}}}}, {"ipweb", {{"*", {{"status", 404}}}}}});
  t_.icmp->answering = {"127.0.0.1"};
  std::mutex mutex;
  std::vector<std::string> traced;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  t_.env.Trace = [&](const net::TraceTarget& target) {
    most = std::max(most.load(), ++running);
    {
      const std::lock_guard lock(mutex);
      traced.push_back(target.url);
    }
    net::TraceOptions options = net::DefaultTraceOptions(lab.ca_file());
    options.limit = std::chrono::seconds(5);
    auto trace = net::TraceHost(target, options);
    --running;
    return trace;
  };
  test::RecordingLabel label;
  test::RecordingView view;
  AppInfo info{{}, &label, nullptr, &view, &t_.env};
  info.Check();
  ASSERT_EQ(view.cards.size(), 1U);
  const Texts& tx = t_.texts;
  {
    const std::lock_guard lock(mutex);
    std::sort(traced.begin(), traced.end());
    EXPECT_EQ(traced, (std::vector<std::string>{
                          "http://" + lab.ipweb() + "/web/pro/",
                          "https://" + lab.content() + "/vclient/pro/windows/1.1.4/VeltraClient_1.1.4.exe",
                          "https://" + lab.content() + "/webs/pro/pl_windows/0.9.9.40_beta"}));
  }
  ASSERT_EQ(view.hints.size(), 3U);
  EXPECT_EQ(view.hints[0].first, tx.down_package_err);
  EXPECT_EQ(view.hints[1].first, tx.pl_web);
  for (const auto& [item, hint] : view.hints) {
    EXPECT_NE(hint.find("answered HTTP 404"), std::string::npos) << item << ": " << hint;
  }
  const std::string log = t_.ToolLog();
  const auto page_line = log.find("访问Pelmoweb返回 404");
  const auto proxy_line = log.find("代理已关闭");  // a later step's own line
  ASSERT_NE(page_line, std::string::npos) << log;
  const auto page_trace = log.find("connection trace 127.0.0.1: lookup ", page_line);
  ASSERT_NE(page_trace, std::string::npos) << log;
  EXPECT_NE(log.find("; TLS ", page_line), std::string::npos) << "traced stage by stage: " << log;
  EXPECT_NE(log.find("; HTTP 404 ", page_line), std::string::npos) << log;
  ASSERT_NE(proxy_line, std::string::npos) << log;
  EXPECT_GT(page_trace, proxy_line) << "written when joined, after the later steps: " << log;
}

// Without a tracer the steps trace nothing and no row gets a hint.
TEST_F(CheckSequence, NoTracerNoHints) {
  test::RecordingLabel label;
  test::RecordingView view;
  AppInfo info{{}, &label, nullptr, &view, &t_.env};
  info.Check();
  EXPECT_TRUE(view.hints.empty());
  EXPECT_EQ(t_.ToolLog().find("connection trace"), std::string::npos);
}

TEST_F(CheckSequence, PingOutcomesOfContentAndReferenceSite) {
  struct Case {
    std::set<std::string> answering;
    std::string first_failed;
    std::string second_failed;
    std::optional<std::string> bd_ping;
  };
  const Texts& tx = t_.texts;
  for (const Case& c : {Case{{"127.0.0.2"}, tx.pl_fd_msg, tx.down_package_err, "通过"},
                        Case{{}, tx.pl_fd_msg, tx.p_bd_msg, "未通过"}}) {
    t_.icmp->answering = c.answering;
    t_.icmp->runs.clear();
    CheckRun run = Check();
    ASSERT_GE(run.rows.size(), 2U);
    EXPECT_EQ(run.rows[0].first, c.first_failed);
    EXPECT_EQ(run.rows[1].first, c.second_failed);
    EXPECT_EQ(t_.icmp->runs, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    EXPECT_EQ(t_.record.Text("bd_ping"), c.bd_ping);
    EXPECT_EQ(t_.record.Text("pl_ping"), "未通过");
    if (c.answering.count("127.0.0.2") != 0) {
      auto passed =
          std::find(run.rows.begin(), run.rows.end(), std::make_pair(tx.p_bd_msg, std::string("通过")));
      EXPECT_NE(passed, run.rows.end());
    }
  }
}

TEST_F(CheckSequence, ProxyDiskAndDotNetItems) {
  // Proxy not on, two drives short of space, no .NET anywhere.
  t_.os.reg.At(RegRoot::CurrentUser, kInternetSettingsKey).values["ProxyEnable"] = FakeDword{0};
  t_.os.disk.SetLetters("CDE");
  t_.os.disk.space.insert_or_assign("D:", platform::DiskSpace{100 * kGiB, kGiB - 1});
  t_.os.disk.space.insert_or_assign("E:", platform::DiskSpace{100 * kGiB, 0});
  t_.os.hostinfo.dotnet_folder = t_.dir / "missing";
  CheckRun run = Check();
  auto has = [&](const std::string& item, const std::string& status) {
    return std::count(run.rows.begin(), run.rows.end(), std::make_pair(item, status)) == 1;
  };
  EXPECT_TRUE(has("代理未开启", "通过"));
  EXPECT_TRUE(has("有磁盘空间不足1G", "未通过"));
  EXPECT_TRUE(has("未获取到.NET版本", "未通过"));
  EXPECT_EQ(t_.record.Text(".net"), "未获取到");

  // A missing switch is a switch that is off; one that cannot be read (a
  // text) fails the item.
  t_.os.reg.At(RegRoot::CurrentUser, kInternetSettingsKey).values.erase("ProxyEnable");
  run = Check();
  EXPECT_TRUE(has("代理未开启", "通过"));
  t_.os.reg.At(RegRoot::CurrentUser, kInternetSettingsKey).values["ProxyEnable"] = std::string("1");
  run = Check();
  EXPECT_TRUE(has("关闭代理", "未通过"));
}

TEST_F(CheckSequence, EachRunStartsFromAnEmptyRecord) {
  t_.record.Set("baidu_web", "访问baidu 返回内容 \n  0");
  t_.record.Set("bd_ping", "未通过");
  t_.icmp->answering = {"127.0.0.1"};
  (void)Check();
  EXPECT_FALSE(t_.record.Contains("baidu_web"));
  EXPECT_FALSE(t_.record.Contains("bd_ping"));
}

// Every one-second pause of a run, placed by the label texts around it: the
// text shown before the pause and the first text the next step shows. The
// nine pauses between the steps, and the disk step's own pause after a drive
// with space, on both ping branches.
TEST_F(CheckSequence, PausesSitBetweenTheSteps) {
  struct Pause {
    std::string before;
    std::string after;
    std::chrono::milliseconds length;
  };
  const Texts& tx = t_.texts;
  const std::string start = "开始自动检测网络环境，请稍等。。。";
  // From the installer step on, both branches pause at the same places.
  const std::vector<std::pair<std::string, std::string>> common = {
      {tx.down_package_err, tx.pl_web},
      {tx.pl_web, "get web to ip error "},
      {"get web to ip error ", tx.dnsFlush},
      {tx.dnsFlush, tx.pyDis},
      {tx.pyDis, tx.npid_check_msg},
      {tx.npid_check_msg, "磁盘 C: 剩余空间50GB"},
      {"磁盘 C: 剩余空间50GB", tx.check_disk_t},  // the disk step's own pause
      {tx.check_disk_t, ".NET 版本v4.0.30319"},
  };
  struct Branch {
    std::set<std::string> answering;
    std::vector<std::pair<std::string, std::string>> first;
  };
  for (const Branch& b : {Branch{{"127.0.0.1"}, {{tx.pl_suc_msg, tx.down_package_err}}},
                          Branch{{}, {{tx.pl_fd_msg, tx.p_bd_msg}, {tx.p_bd_msg, tx.down_package_err}}}}) {
    SCOPED_TRACE(b.answering.empty() ? "content server silent" : "content server answers");
    t_.icmp->answering = b.answering;
    auto& key = t_.os.reg.At(RegRoot::CurrentUser, kInternetSettingsKey);
    key.values["ProxyEnable"] = FakeDword{1};
    test::RecordingLabel label;
    test::RecordingView view;
    std::vector<std::size_t> at;  // labels set when each pause began
    std::vector<std::chrono::milliseconds> lengths;
    t_.env.Pause = [&](std::chrono::milliseconds d) {
      at.push_back(label.texts.size());
      lengths.push_back(d);
    };
    AppInfo info{{}, &label, nullptr, &view, &t_.env};
    info.Check();
    ASSERT_EQ(label.texts.front(), start);
    ASSERT_EQ(label.texts.back(), "检测完成");

    auto expected = b.first;
    expected.insert(expected.end(), common.begin(), common.end());
    ASSERT_EQ(at.size(), expected.size()) << "pauses of the run";
    for (std::size_t i = 0; i < at.size(); ++i) {
      SCOPED_TRACE("pause " + std::to_string(i + 1));
      ASSERT_GT(at[i], 0U);
      ASSERT_LT(at[i], label.texts.size());
      const std::string& before = label.texts[at[i] - 1];
      const std::string& after = label.texts[at[i]];
      EXPECT_EQ(before.rfind(expected[i].first, 0), 0U) << "before: " << before;
      EXPECT_EQ(after.rfind(expected[i].second, 0), 0U) << "after: " << after;
      EXPECT_EQ(lengths[i], std::chrono::seconds(1));
    }
  }
}

TEST(ResultCard, FailedRowsFirstDuplicatesKeptAndLocalSubtitle) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  test::TestServices t;
  // 2024-02-28 06:00:01 UTC
  t.env.Now = [] { return std::chrono::system_clock::from_time_t(1709100001); };
  test::RecordingView view;
  AppInfo info{{}, nullptr, nullptr, &view, &t.env};
  ResultCard card = info.ShowResult({"x", "x"}, {"ok"});
  EXPECT_EQ(card.title, "本地网络检测结果");
  EXPECT_EQ(card.subtitle, "2024年02月28日06点00分01秒");
  EXPECT_EQ(card.rows, (std::vector<std::pair<std::string, std::string>>{
                           {"x", "未通过"}, {"x", "未通过"}, {"ok", "通过"}}));
  (void)info.ShowResult({}, {"again"});
  EXPECT_EQ(view.ObjectCount(), 1U);
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace pelmo::app
