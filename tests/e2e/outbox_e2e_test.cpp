// The tool against pelmo-lab with reports that could not be delivered: a run
// whose report gets no reply keeps it, the next start sends it once as it was
// first sent, and two runs started at once send each kept report once.
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/checks/check_api.hpp"
#include "e2e/tool_process.hpp"
#include "outbox/folder.hpp"
#include "outbox/outbox.hpp"
#include "support/lab_process.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class OutboxRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tool = PELMO_TOOL_BIN;
    if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "pelmo-netcheck is not built";
    ASSERT_TRUE(lab_.ok());
    fs::create_directories(work_);
    fs::create_directories(home_);
    for (const auto& entry : lab_.ToolEnv()) {
      const auto eq = entry.find('=');
      env_[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }

  ToolRun Run(const std::string& list) const { return RunTool(work_, home_, env_, {"--run", list}); }

  // Replaces the backend's switches (backend-control.json) and forgets its calls.
  void Backend(const json& switches) const {
    const std::string dir = lab_.state_dir();
    WriteFile(dir + "/backend-control.json.tmp", switches.dump());
    fs::rename(dir + "/backend-control.json.tmp", dir + "/backend-control.json");
    fs::remove(dir + "/backend-calls.jsonl");
  }
  std::vector<json> Reports() const { return ReportsReceived(lab_.state_dir()); }
  std::vector<outbox::Entry> Kept() const { return outbox::ListEntries(work_ + "/outbox"); }
  // Keeps `count` reports in the outbox, for the production report URL,
  // first tried a millisecond apart and each with a body of its own; gives
  // those bodies.
  std::multiset<std::string> KeepReports(int count) const {
    outbox::Config config;
    config.folder = work_ + "/outbox";
    config.report_url = env_.at("PELMO_API_PRODUCTION") + "/clientError";
    const outbox::Outbox box(config);
    std::multiset<std::string> bodies;
    for (int i = 0; i < count; ++i) {
      outbox::Report r;
      r.first_try =
          std::chrono::floor<std::chrono::milliseconds>(outbox::Clock::now()) + std::chrono::milliseconds(i);
      r.url = config.report_url;
      r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", "test"}};
      r.body = "error_info=%7B%22n%22%3A" + std::to_string(i) + "%7D&tag=120";
      bodies.insert(r.body);
      box.Keep(r);
    }
    return bodies;
  }
  // The bodies of the reports the backend received since the last Backend().
  std::multiset<std::string> ReceivedBodies() const {
    std::multiset<std::string> received;
    for (const auto& call : Reports()) received.insert(call["body"].get<std::string>());
    return received;
  }

  Lab lab_;
  TempDir dir_;
  std::string work_ = dir_ / "work";
  std::string home_ = dir_ / "home";
  std::map<std::string, std::string> env_;
};

TEST_F(OutboxRunTest, ReportWithoutReplyIsKeptAndTheNextStartSendsItOnceAsItWasSent) {
  Backend({{"*", {{"no_reply", true}}}});
  const ToolRun first = Run("ping");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const auto tried = Reports();
  ASSERT_EQ(tried.size(), 1U);
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 1U) << first.err;
  EXPECT_EQ(kept[0].kind, outbox::Entry::Kind::kReport);
  auto report = outbox::Decode(ReadFile(work_ + "/outbox/" + kept[0].name));
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_EQ(report.value().body, tried[0]["body"]);

  // The backend is back: a run with no report of its own sends the kept one.
  Backend(json::object());
  const ToolRun second = Run("pid");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const auto sent = Reports();
  ASSERT_EQ(sent.size(), 1U) << second.err;
  EXPECT_EQ(sent[0]["body"], tried[0]["body"]);  // byte for byte, signature included
  EXPECT_EQ(sent[0]["headers"]["X-Pelmo-First-Try"], outbox::Rfc3339(report.value().first_try));
  for (const char* header : {"User-Agent", "Referer", "Accept-Encoding", "Accept-Language", "Content-Type"}) {
    EXPECT_EQ(sent[0]["headers"][header], tried[0]["headers"][header]) << header;
  }
  EXPECT_TRUE(Kept().empty());
  EXPECT_NE(second.err.find("待发报告已送达 " + kept[0].name), std::string::npos) << second.err;
  // Standard output says nothing about it.
  EXPECT_EQ(second.out.find("待发"), std::string::npos) << second.out;
  EXPECT_EQ(first.out.find("待发"), std::string::npos) << first.out;

  // Sent once: a third start finds nothing to send.
  Backend(json::object());
  ASSERT_EQ(Run("pid").exit_code, 0);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(OutboxRunTest, TwoRunsStartedAtOnceSendEachKeptReportOnce) {
  const std::multiset<std::string> bodies = KeepReports(10);
  ASSERT_EQ(Kept().size(), 10U);
  // Slow answers keep both passes busy at the same time.
  Backend({{"*", {{"delay_ms", 100}}}});
  ToolRun a, b;
  std::thread other([&] { b = RunTool(work_, home_, env_, {"--run", "pid"}); });
  a = RunTool(work_, home_, env_, {"--run", "pid"});
  other.join();
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_EQ(b.exit_code, 0);

  const std::multiset<std::string> received = ReceivedBodies();
  EXPECT_EQ(received, bodies);
  EXPECT_TRUE(Kept().empty());
}

TEST_F(OutboxRunTest, CopyKilledInTheMiddleOfASendLeavesItsClaimForOneMoreSend) {
  const std::multiset<std::string> bodies = KeepReports(20);
  // Each answer takes 400 ms, so a copy is almost always in the middle of a send.
  Backend({{"*", {{"delay_ms", 400}}}});
  const pid_t killed = StartTool(work_, home_, env_, {"--run", "pid"}, dir_ / "a.out", dir_ / "a.err");
  const pid_t other = StartTool(work_, home_, env_, {"--run", "pid"}, dir_ / "b.out", dir_ / "b.err");
  ASSERT_GT(killed, 0);
  ASSERT_GT(other, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Reports().size() < 6 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(killed, SIGKILL);
  EXPECT_EQ(WaitTool(killed), -1);
  EXPECT_EQ(WaitTool(other), 0) << ReadFile(dir_ / "b.err");
  // The killed copy's claim is all that is left; its lock died with it.
  const auto left = Kept();
  ASSERT_LE(left.size(), 1U);
  if (left.empty()) {
    // Killed between two sends (rare): nothing was cut.
    const std::multiset<std::string> received = ReceivedBodies();
    EXPECT_EQ(received, bodies);
    return;
  }
  EXPECT_EQ(left[0].kind, outbox::Entry::Kind::kClaim);

  const ToolRun third = Run("pid");
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_NE(third.err.find("待发报告已送达 " + left[0].stem + ".report"), std::string::npos) << third.err;
  EXPECT_TRUE(Kept().empty());
  // Every report reached the backend once, the one in flight at the kill
  // twice (its first send never answered).
  const std::multiset<std::string> received = ReceivedBodies();
  std::multiset<std::string> expected = bodies;
  for (const auto& body : bodies) {
    if (received.count(body) == 2) expected.insert(body);
  }
  EXPECT_EQ(expected.size(), bodies.size() + 1) << "the send cut by the kill is repeated once";
  EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace pelmo::test
