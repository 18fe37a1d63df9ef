// The outbox against the lab's backend: the caps, the age limit, files that
// are not reports, what a later send puts on the wire and what its outcome
// does to the kept file, claims left by a crash.
#include "outbox/outbox.hpp"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/checks/check_api.hpp"
#include "outbox/folder.hpp"
#include "outbox/summary.hpp"
#include "platform/file_lock.hpp"
#include "support/api_fixture.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;
using outbox::Clock;
using outbox::Report;
using namespace std::chrono_literals;

// Gives each test an outbox folder, log and config of its own, while the backend is one object for
// the whole process. That is why its calls and switches are cleared both before and after a test.
class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.Reset();
    config_.folder = dir_ / "outbox";
    // MakeReport copies this URL into its reports. A report with a different one is moved aside by
    // a pass instead of being sent.
    config_.report_url = app::ReportUrl(lab_.MakeSettings());
    config_.ca_file = lab_.CaFile();
    config_.log = log_.loggers.get();
  }
  void TearDown() override { lab_.Reset(); }

  // A report as a first try leaves it, with a body of its own.
  Report MakeReport(int n, Clock::time_point first_try, std::size_t filler = 0) const {
    Report r;
    // Cut to milliseconds so that the time read back from a file can be compared for equality.
    r.first_try = std::chrono::floor<std::chrono::milliseconds>(first_try);
    r.url = config_.report_url;
    r.headers = {{"Accept-Encoding", "gzip, deflate, br"},
                 {"Accept-Language", "zh-CN"},
                 {"Content-Type", "application/x-www-form-urlencoded"},
                 {"Referer", "https://127.0.0.1:48443/"},
                 {"User-Agent", "Mozilla/5.0 test"}};
    // The number sits in the body so that a recorded call can be traced to its report. The body
    // does not depend on the time, so a test can rebuild it with any first_try.
    r.body = "error_info=%7B%22n%22%3A" + std::to_string(n) + "%7D&secret=0123&tag=120";
    r.body += std::string(filler, 'x');
    return r;
  }

  // The file names in the outbox folder itself, in name order.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : outbox::ListEntries(config_.folder)) out.push_back(e.name);
    return out;
  }

  outbox::PassOutcome PassNow() const {
    // Nothing triggers this stop, so the pass runs to its own end. The Outbox is built anew from
    // the config and finds the reports through the folder alone.
    net::TransferStop never;
    return outbox::Outbox(config_).Pass(never);
  }

  LabBackend& lab_ = LabBackend::Get();
  TempDir dir_;
  CapturedLog log_;
  outbox::Config config_;
};

// A decoded report counts one attempt, the first try itself. The broken texts are one byte short,
// one byte long, cut near the start, foreign JSON and empty; each must fail to decode rather than
// give a partial report.
TEST_F(OutboxTest, FileRoundTripsAndACutOrGrownFileIsNoReport) {
  const Report r = MakeReport(1, Clock::now());
  const std::string text = outbox::Encode(r);
  auto back = outbox::Decode(text);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(back.value().body, r.body);
  EXPECT_EQ(back.value().headers, r.headers);
  EXPECT_EQ(back.value().first_try, r.first_try);
  EXPECT_EQ(back.value().attempts, 1);
  for (const std::string& broken : {text.substr(0, text.size() - 1), text + "x", text.substr(0, 30),
                                    std::string("{\"json\": true}\n"), std::string()}) {
    EXPECT_FALSE(outbox::Decode(broken)) << broken;
  }
}

// A kept report is a signed request anyone could replay: only its owner
// may read it, whatever the umask.
TEST_F(OutboxTest, KeptReportIsReadableByItsOwnerOnly) {
  const mode_t saved = ::umask(022);
  outbox::Outbox(config_).Keep(MakeReport(1, Clock::now()));
  ::umask(saved);
  const auto files = Files();
  ASSERT_EQ(files.size(), 1U);
  const fs::perms perms = fs::status(fs::path(config_.folder) / files[0]).permissions();
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OutboxTest, FiftyFirstReportDropsTheOldest) {
  const outbox::Outbox box(config_);
  // An hour back keeps every report far below the age limit, and the one-second steps give them a
  // clear order.
  const auto start = Clock::now() - 1h;
  for (int i = 0; i < 51; ++i) box.Keep(MakeReport(i, start + std::chrono::seconds(i)));
  const auto files = Files();
  ASSERT_EQ(files.size(), 50U);
  const auto summary = outbox::ListKept(config_.folder);
  EXPECT_EQ(summary.count, 50U);
  // The report of second 0 went; second 1 is now the oldest.
  EXPECT_EQ(summary.oldest, std::chrono::floor<std::chrono::milliseconds>(start + 1s));
  const std::string log = log_.Text();
  EXPECT_NE(log.find("待发队列已满，删除最早的报告 "), std::string::npos) << log;
  // Equal first and last positions mean a single match; the check above has already ruled out that
  // both are npos.
  EXPECT_EQ(log.find("删除最早的报告 "), log.rfind("删除最早的报告 ")) << "one line, one report";
}

TEST_F(OutboxTest, SizeCapDropsTheOldestUntilTheNewOneFits) {
  const outbox::Outbox box(config_);
  const auto start = Clock::now() - 1h;
  // Five of these fit into 5 MiB, six do not.
  for (int i = 0; i < 6; ++i) box.Keep(MakeReport(i, start + std::chrono::seconds(i), 1'000'000));
  const auto summary = outbox::ListKept(config_.folder);
  ASSERT_EQ(summary.count, 5U);
  // 5 MiB is 5,242,880 bytes: five bodies of a little over 1,000,000 leave room for their headers,
  // and a sixth goes past it. Dropping the report of second 0 is enough, so second 1 becomes the
  // oldest.
  EXPECT_LE(summary.bytes, 5U * 1024 * 1024);
  EXPECT_EQ(summary.oldest, std::chrono::floor<std::chrono::milliseconds>(start + 1s));
}

// 31 and 29 days lie on either side of the limit. Keep stores both; the age is judged by the pass,
// which deletes the older one without a call to the backend.
TEST_F(OutboxTest, ReportOlderThanThirtyDaysIsDroppedUnsentAtTheNextPass) {
  const outbox::Outbox box(config_);
  box.Keep(MakeReport(1, Clock::now() - 24h * 31));
  box.Keep(MakeReport(2, Clock::now() - 24h * 29));
  const auto out = PassNow();
  EXPECT_EQ(out.expired, 1);
  EXPECT_EQ(out.delivered, 1);
  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0]["body"], MakeReport(2, Clock::now()).body);
  EXPECT_TRUE(Files().empty());
  EXPECT_NE(log_.Text().find("待发报告超过30天，已删除 "), std::string::npos) << log_.Text();
}

TEST_F(OutboxTest, CutFileAndForeignFileAreMovedAsideAndTheRestStillGo) {
  const outbox::Outbox box(config_);
  const auto start = Clock::now() - 1h;
  for (int i = 0; i < 3; ++i) box.Keep(MakeReport(i, start + std::chrono::seconds(i)));
  // The names sort by first try, so index 1 is the middle report. Damaging that one shows that the
  // pass goes on to the report behind it.
  const std::string cut = Files()[1];
  const std::string whole = ReadFile(config_.folder + "/" + cut);
  WriteFile(config_.folder + "/" + cut, whole.substr(0, whole.size() - 5));
  WriteFile(config_.folder + "/notes.txt", "not a report");

  const auto out = PassNow();
  EXPECT_EQ(out.delivered, 2);
  EXPECT_EQ(out.set_aside, 2);
  EXPECT_EQ(lab_.Calls().size(), 2U);
  // The aside folder lies inside the outbox folder but is not listed among its entries.
  EXPECT_TRUE(Files().empty());
  // Kept as they were, under their own names.
  EXPECT_EQ(ReadFile(config_.folder + "/aside/" + cut), whole.substr(0, whole.size() - 5));
  EXPECT_EQ(ReadFile(config_.folder + "/aside/notes.txt"), "not a report");
  EXPECT_EQ(outbox::ListKept(config_.folder).set_aside, 2U);
  EXPECT_NE(log_.Text().find("已移到 aside " + cut), std::string::npos) << log_.Text();
}

TEST_F(OutboxTest, LaterSendIsTheFirstTryWithTheFirstTryHeader) {
  // A day ago, with milliseconds; the header names it to the second in UTC.
  const auto first = std::chrono::floor<std::chrono::seconds>(Clock::now() - 24h) + 123ms;
  const std::time_t seconds = Clock::to_time_t(first);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &utc);
  Report r = MakeReport(7, first);
  outbox::Outbox(config_).Keep(r);
  EXPECT_EQ(PassNow().delivered, 1);
  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 1U);
  const auto& call = calls[0];
  EXPECT_EQ(call["path"], "clientError");
  EXPECT_EQ(call["body"], r.body);
  EXPECT_EQ(call["headers"]["X-Pelmo-First-Try"], std::string(expected));
  for (const auto& [name, value] : r.headers) EXPECT_EQ(call["headers"][name], value) << name;
  // The kept report has neither header, so the later send must not gain one that a transfer
  // library might add by itself.
  EXPECT_FALSE(call["headers"].contains("Accept"));
  EXPECT_FALSE(call["headers"].contains("Expect"));
  EXPECT_NE(log_.Text().find("待发报告已送达 "), std::string::npos) << log_.Text();
}

// What the backend answers a later send, and what becomes of the two kept
// reports of the pass.
struct LaterCase {
  // Becomes the suffix of the test name, so it is limited to letters, digits and underscores.
  const char* name;
  nlohmann::json switches;
  int calls;              // later sends the backend saw
  int files_left;         // reports still kept
  // 0 means that nothing is kept and skips the look into the file.
  int attempts_of_first;  // in the oldest file when it is still kept
  const char* line;
};

class LaterSendOutcome : public OutboxTest, public ::testing::WithParamInterface<LaterCase> {};

TEST_P(LaterSendOutcome, DecidesWhetherTheReportStays) {
  const LaterCase& c = GetParam();
  const outbox::Outbox box(config_);
  box.Keep(MakeReport(1, Clock::now() - 2min));
  box.Keep(MakeReport(2, Clock::now() - 1min));
  // Noted before the pass, since a report that stays must be found afterwards under the same name.
  const std::string oldest = Files()[0];
  lab_.SetSwitches(c.switches);
  PassNow();
  EXPECT_EQ(static_cast<int>(lab_.Calls().size()), c.calls);
  const auto files = Files();
  ASSERT_EQ(static_cast<int>(files.size()), c.files_left);
  if (c.attempts_of_first > 0) {
    // Must hold before the file is read, or the attempts of another report would be compared.
    ASSERT_EQ(files[0], oldest);
    auto kept = outbox::Decode(ReadFile(config_.folder + "/" + oldest));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.value().attempts, c.attempts_of_first);
  }
  EXPECT_NE(log_.Text().find(c.line), std::string::npos) << log_.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LaterSendOutcome,
    ::testing::Values(
        // A backend in trouble ends the pass too: the second report waits.
        LaterCase{"busy", {{"*", {{"status", 503}}}}, 1, 2, 2, "待发报告再次提交失败，仍保留 "},
        LaterCase{"too_many", {{"*", {{"status", 429}}}}, 1, 2, 2, "状态 429 第2次，本轮停止"},
        LaterCase{"gone", {{"*", {{"status", 404}}}}, 2, 0, 0, "待发报告被拒绝，已移出待发队列 "},
        LaterCase{"refused_in_body", {{"*", {{"errcode", 5}}}}, 2, 0, 0, "待发报告已送达 "},
        // No reply ends the pass: the second report is not tried.
        LaterCase{"no_reply", {{"*", {{"no_reply", true}}}}, 1, 2, 2, "待发报告仍无响应，本轮停止 "}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(OutboxTest, ClaimIsTakenOnlyWhenItsLockIsFreeWhateverItsAge) {
  const outbox::Outbox box(config_);
  for (int i = 0; i < 3; ++i) box.Keep(MakeReport(i, Clock::now() - 1h + std::chrono::seconds(i)));
  const auto files = Files();
  const auto stem = [](const std::string& name) { return name.substr(0, name.size() - 7); };
  // An hour-old claim whose pass still sends it, a fresh one left by a
  // crash, and the leftover of a release cut short beside its newer copy.
  const std::string alive = outbox::ClaimName(stem(files[0]), Clock::now() - 1h);
  const std::string crashed = outbox::ClaimName(stem(files[1]), Clock::now());
  const std::string leftover = outbox::ClaimName(stem(files[2]), Clock::now());
  fs::rename(config_.folder + "/" + files[0], config_.folder + "/" + alive);
  fs::rename(config_.folder + "/" + files[1], config_.folder + "/" + crashed);
  fs::copy_file(config_.folder + "/" + files[2], config_.folder + "/" + leftover);
  const auto held = platform::LockedFile::TryLock(config_.folder + "/" + alive);
  ASSERT_TRUE(held.locked()) << held.why();

  EXPECT_EQ(PassNow().delivered, 2);
  std::multiset<std::string> bodies;
  for (const auto& call : lab_.Calls()) bodies.insert(call["body"].get<std::string>());
  EXPECT_EQ(bodies,
            (std::multiset<std::string>{MakeReport(1, Clock::now()).body, MakeReport(2, Clock::now()).body}));
  EXPECT_EQ(Files(), std::vector<std::string>{alive});
  EXPECT_NE(log_.Text().find("待发报告的残留认领已删除 " + leftover), std::string::npos) << log_.Text();
}

TEST_F(OutboxTest, TwoPassesAtOnceSendEveryReportOnce) {
  const outbox::Outbox box(config_);
  std::multiset<std::string> bodies;
  for (int i = 0; i < 20; ++i) {
    box.Keep(MakeReport(i, Clock::now() - 1h + std::chrono::seconds(i)));
    bodies.insert(MakeReport(i, Clock::now()).body);
  }
  // Slow answers keep both passes sending at the same time.
  lab_.SetSwitches({{"*", {{"delay_ms", 50}}}});
  outbox::PassOutcome a;
  outbox::PassOutcome b;
  std::thread other([&] { b = PassNow(); });
  a = PassNow();
  other.join();
  EXPECT_EQ(a.delivered + b.delivered, 20);
  EXPECT_GT(a.delivered, 0);
  EXPECT_GT(b.delivered, 0);
  std::multiset<std::string> received;
  for (const auto& call : lab_.Calls()) received.insert(call["body"].get<std::string>());
  EXPECT_EQ(received, bodies);
  EXPECT_TRUE(Files().empty());
}

TEST_F(OutboxTest, PassEndsAtItsOwnTimeLimit) {
  const outbox::Outbox box(config_);
  for (int i = 0; i < 10; ++i) box.Keep(MakeReport(i, Clock::now() - 1h + std::chrono::seconds(i)));
  lab_.SetSwitches({{"*", {{"delay_ms", 300}}}});
  net::TransferStop never;
  const auto began = std::chrono::steady_clock::now();
  const auto out = box.Pass(never, 1000ms);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2500ms);
  EXPECT_TRUE(out.out_of_time || out.no_reply);
  EXPECT_LE(lab_.Calls().size(), 4U);
  EXPECT_GE(Files().size(), 6U);
}

TEST_F(OutboxTest, WholeReportInATemporaryFileIsRecoveredACutOneSetAside) {
  const outbox::Outbox box(config_);
  box.Keep(MakeReport(1, Clock::now() - 1h));
  box.Keep(MakeReport(2, Clock::now() - 1h + 1s));
  const auto files = Files();
  // As a crash between the flush and the rename leaves them, long ago.
  const std::string whole = files[0] + ".tmp.4242.0";
  const std::string cut = files[1] + ".tmp.4242.1";
  fs::rename(config_.folder + "/" + files[0], config_.folder + "/" + whole);
  const std::string text = ReadFile(config_.folder + "/" + files[1]);
  fs::remove(config_.folder + "/" + files[1]);
  WriteFile(config_.folder + "/" + cut, text.substr(0, text.size() / 2));
  for (const auto& name : {whole, cut}) {
    fs::last_write_time(config_.folder + "/" + name, fs::file_time_type::clock::now() - 11min);
  }

  const auto out = PassNow();
  EXPECT_EQ(out.recovered, 1);
  EXPECT_EQ(out.delivered, 1);
  EXPECT_EQ(out.set_aside, 1);
  const auto calls = lab_.Calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0]["body"], MakeReport(1, Clock::now()).body);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(fs::exists(config_.folder + "/aside/" + cut));
}

// A kept file does not get to choose where it is sent or with which headers. The first report
// names another URL; the second has the right URL but a Cookie header. Both are moved aside and
// the backend sees no call.
TEST_F(OutboxTest, ReportForAnotherUrlIsNotSent) {
  Report r = MakeReport(1, Clock::now());
  r.url = "https://127.0.0.1:9/clientError";
  outbox::Outbox(config_).Keep(r);
  Report h = MakeReport(2, Clock::now());
  h.headers["Cookie"] = "planted=1";
  outbox::Outbox(config_).Keep(h);
  const auto out = PassNow();
  EXPECT_EQ(out.set_aside, 2);
  EXPECT_TRUE(lab_.Calls().empty());
}

}  // namespace
}  // namespace pelmo::test
