// pingCheck with an echo facility that answers for chosen hosts.
#include <gtest/gtest.h>

#include "app/checks/ping.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {
namespace {

// One row of the table: the first two fields set the scene, the rest are what the check must leave
// behind. The rows fill it by position, so a field added or moved here must be added or moved in
// every row below.
struct PingCase {
  const char* what;
  std::set<std::string> answering;
  std::vector<std::string> probed;
  std::vector<std::string> labels;
  std::string pl_ping;
  std::string bd_ping;  // "keep" when the check must leave it alone
  std::vector<std::string> log_lines;
};

// GoogleTest finds this by argument-dependent lookup and prints the short text instead of the raw
// bytes of the struct.
void PrintTo(const PingCase& c, std::ostream* os) { *os << c.what; }

class PingCheck : public ::testing::TestWithParam<PingCase> {};

TEST_P(PingCheck, LabelsRecordLogAndReport) {
  const PingCase& c = GetParam();
  TestServices t;
  t.env.settings.ContentHost = "127.0.0.1:48443";
  t.env.settings.ReferenceHost = "127.0.0.2:48444";
  auto fake = std::make_unique<FakeIcmp>(c.answering);
  // The raw pointer is taken before the move, because the facilities own the fake afterwards while
  // the test still has to read its runs.
  FakeIcmp* icmp = fake.get();
  t.net->icmp = std::move(fake);
  // A value the check would not write itself, so an untouched bd_ping can be told from a written
  // one.
  t.record.Set("bd_ping", std::string("keep"));

  t.app.pingCheck();

  EXPECT_EQ(icmp->runs, c.probed);
  EXPECT_EQ(t.label.shown, c.labels);
  EXPECT_EQ(t.record.Text("pl_ping"), c.pl_ping);
  EXPECT_EQ(t.record.Text("bd_ping"), c.bd_ping);
  EXPECT_EQ(t.reports, 1);
  const std::string log = t.ToolLog();
  // Each search starts where the last match ended, so the lines must come in this order, though
  // other text may stand between them.
  std::size_t from = 0;
  for (const auto& line : c.log_lines) {
    const auto at = log.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << log;
    // After a miss the position stays put, so the remaining lines are still looked for.
    if (at != std::string::npos) from = at + line.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PingCheck,
    ::testing::Values(PingCase{"content answers",
                               {"127.0.0.1"},
                               {"127.0.0.1"},
                               {"ping 127.0.0.1"},
                               "通过",
                               "keep",
                               {"Info: ", "IP can reach:127.0.0.1\n", "127.0.0.1 ping 通过\n"}},
                      PingCase{"only the reference answers",
                               {"127.0.0.2"},
                               {"127.0.0.1", "127.0.0.2"},
                               {"ping 127.0.0.1  fail", "ping 127.0.0.2  pass"},
                               "未通过",
                               "通过",
                               {"IP can not reach:127.0.0.1\n", "127.0.0.1 ping 失败\n",
                                "IP can reach:127.0.0.2\n", "ping 百度 通过\n"}},
                      PingCase{"nothing answers",
                               {},
                               {"127.0.0.1", "127.0.0.2"},
                               {"ping 127.0.0.1  fail", "ping 127.0.0.2  fail"},
                               "未通过",
                               "未通过",
                               {"ERROR: ", "IP can not reach:127.0.0.1\n", "127.0.0.1 ping 失败\n",
                                "IP can not reach:127.0.0.2\n", "ping 百度 失败\n"}}),
    [](const auto& p) {
      // Test names may hold no spaces, so `what` cannot serve. The names go by row position:
      // reordering or adding rows means changing this too.
      return std::string(p.index == 0 ? "ContentAnswers" : p.index == 1 ? "OnlyReference" : "Nothing");
    });

TEST(MainProgramPing, WritesThroughTheToolLogWithPrefixAndSourcePosition) {
  TestServices t;
  t.net->icmp = std::make_unique<FakeIcmp>(std::set<std::string>{});
  // An empty address must return false and still log both the pinger's error and the unreachable
  // line, with nothing after its colon.
  EXPECT_FALSE(app::PING(t.env, ""));
  const std::string log = t.ToolLog();
  EXPECT_NE(log.find("ping.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find(": NewPinger error:addr cannot be empty\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": IP can not reach:\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n\n"), std::string::npos) << "no second line feed";
}

}  // namespace
}  // namespace pelmo::test
