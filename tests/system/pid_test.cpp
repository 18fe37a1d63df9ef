/*
 * Checks how product processes are found by name, ended and reported, from a single PidKill call
 * through GetPid up to app.pidCheck(). The PidTest cases fill a fake process table, run one of
 * these calls and compare the ended ids, the "isRun" text, the label or the log. The PidReal cases
 * use the platform's own process facility, with copies of sleep as targets. Listing and handle are
 * kept apart: a listed name makes an id a candidate, while the name read through the opened handle
 * settles whether it is ended and counted.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/checks/process_kill.hpp"
#include "platform/system_facilities.hpp"
#include "support/named_sleeper.hpp"
#include "system_fixture.hpp"

namespace pelmo::app {
namespace {

class PidTest : public test::SystemFixture {};

TEST_F(PidTest, EndsProductProcessesSparesTheToolAndReportsTheHighestId) {
  // 800 contains "Pelmo" but is the tool itself, so a bare substring match would end it along with
  // 700 and 900. The higher of the two ended ids, 900, goes into the message.
  os->proc.names = {
      {700, "Pelmo.exe"}, {800, "Pelmo日志工具.exe"}, {900, "VeltraFontService.exe"}, {100, "explorer.exe"}};
  app.pidCheck();
  EXPECT_EQ(os->proc.ended, (std::vector<std::int32_t>{700, 900}));
  const std::string message = texts.pid_check_msg + "900";
  EXPECT_EQ(record.Text("isRun"), message);
  EXPECT_EQ(label.shown, std::vector<std::string>{message});
  EXPECT_EQ(Lines("Info"), (std::vector<std::string>{"<nil>", "<nil>", R"({"pid":900})", message}));
  EXPECT_EQ(os->proc.open_handles, 0);
  EXPECT_EQ(reports, 0);
}

struct NameCase {
  const char* name;
  bool ended;
};

TEST_F(PidTest, NameRules) {
  const std::vector<NameCase> cases = {
      {"Pelmo", true},              // exact name, no extension
      {"Pelmo.exe", true},          // contains
      {"MyPelmoHelper.exe", true},  // contains anywhere
      {"VeltraFont", true},         // second product name
      {"VeltraFontUpdater.exe", true},
      {"pelmo.exe", false},  // case-sensitive
      {"veltrafont.exe", false},
      {"Pelmo日志工具.exe", false},  // the tool, by name
      {"Pelmo日志工具 (2).exe", false},
      {"Veltra.exe", false},
      {"", false},  // unknown name matches nothing
  };
  std::int32_t pid = 10;
  // `pid` is raised before it is used, so the cases get ids 20, 30 and so on up to 120. The
  // checking loop must restart from 10 with the same step, or results would be compared with the
  // wrong names.
  for (const auto& c : cases) os->proc.names[pid += 10] = c.name;
  (void)GetPid(env, "Pelmo");
  pid = 10;
  for (const auto& c : cases) {
    pid += 10;
    const bool ended = std::find(os->proc.ended.begin(), os->proc.ended.end(), pid) != os->proc.ended.end();
    EXPECT_EQ(ended, c.ended) << c.name;
  }
}

TEST_F(PidTest, VisitsIdsInAscendingOrderWhateverTheListOrder) {
  os->proc.names = {{50, "Pelmo.exe"}, {700, "Pelmo.exe"}, {900, "VeltraFont.exe"}};
  // 700 is listed last, so a result taken from the last id listed would be 700 instead of 900.
  os->proc.list_order = {900, 50, 700};
  EXPECT_EQ(GetPid(env, "Pelmo"), 900);
  EXPECT_EQ(os->proc.ended, (std::vector<std::int32_t>{50, 700, 900}));
}

TEST_F(PidTest, NeverEndsItselfWhateverItsName) {
  os->proc.own_id = 300;
  // The own id is the higher of two matching ones, so counting it would give 300 instead of 200.
  os->proc.names = {{300, "Pelmo.exe"}, {200, "PelmoCopy.exe"}};
  EXPECT_EQ(GetPid(env, "Pelmo"), 200);
  EXPECT_EQ(os->proc.ended, std::vector<std::int32_t>{200});
  // The own id is ruled out before any handle is opened, not merely spared at the termination
  // step.
  EXPECT_EQ(std::count(os->proc.opened.begin(), os->proc.opened.end(), 300), 0);
}

// Which id "isRun" names: only one whose process was opened and shown by its
// handle to be the product (a refused termination still counts).
struct FoundCase {
  const char* what;
  std::map<std::int32_t, std::string> running;
  std::map<std::int32_t, std::string> listed_as;  // the listing's names of ended processes
  std::set<std::int32_t> open_fails;
  std::set<std::int32_t> terminate_fails;
  // No value means that pidCheck must write npid_check_msg.
  std::optional<std::int32_t> found;
};

// In the second case the listing calls 900 "Pelmo.exe" but its handle says "notepad.exe", so the
// answer falls back to 700. With 900 listed alone and already gone, there is nothing to fall back
// to and no id is found.
TEST_F(PidTest, OnlyAProcessConfirmedThroughItsHandleIsFound) {
  const std::vector<FoundCase> cases = {
      {"the highest id gone since the listing", {{700, "Pelmo.exe"}}, {{900, "VeltraFont.exe"}}, {}, {}, 700},
      {"the highest id now another program's",
       {{700, "Pelmo.exe"}, {900, "notepad.exe"}},
       {{900, "Pelmo.exe"}},
       {},
       {},
       700},
      {"the only one gone", {}, {{900, "Pelmo.exe"}}, {}, {}, std::nullopt},
      {"the only one cannot be opened", {{700, "Pelmo.exe"}}, {}, {700}, {}, std::nullopt},
      {"a refused termination still counts", {{700, "Pelmo.exe"}}, {}, {}, {700}, 700},
  };
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so each table is assigned afresh. A leftover open failure for
    // 700 from the fourth case would make the fifth report nothing found.
    os->proc.names = c.running;
    os->proc.listed_as = c.listed_as;
    os->proc.open_fails = c.open_fails;
    os->proc.terminate_fails = c.terminate_fails;
    app.pidCheck();
    EXPECT_EQ(record.Text("isRun"),
              c.found ? texts.pid_check_msg + std::to_string(*c.found) : texts.npid_check_msg);
    EXPECT_EQ(os->proc.open_handles, 0);
  }
}

TEST_F(PidTest, RefusedTerminationIsLoggedAndStillCountsAsFound) {
  os->proc.names = {{700, "Pelmo.exe"}};
  os->proc.terminate_fails = {700};
  // True means that the process was confirmed as the product, not that it ended.
  EXPECT_TRUE(PidKill(env, 700, "Pelmo"));
  EXPECT_EQ(Lines("Info"), std::vector<std::string>{"Access is denied."});
  EXPECT_EQ(os->proc.open_handles, 0);
  EXPECT_FALSE(PidKill(env, 12345, "Pelmo")) << "a process that cannot be opened";
}

TEST_F(PidTest, NothingFoundGoneBeforeLookupOrListingFailed) {
  // Variant 0 lists just an unrelated program, variant 1 adds id 500, which has no name to look
  // up, and variant 2 fails the listing itself. The three must look alike to the user.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    os->proc.names = {{100, "explorer.exe"}};
    os->proc.listed_but_gone = variant == 1 ? std::set<std::int32_t>{500} : std::set<std::int32_t>{};
    os->proc.list_error = variant == 2 ? std::optional<std::string>("snapshot failed") : std::nullopt;
    app.pidCheck();
    EXPECT_EQ(record.Text("isRun"), texts.npid_check_msg);
    EXPECT_EQ(label.shown.back(), texts.npid_check_msg);
    EXPECT_EQ(Lines("Info").back(), "<nil>");
    EXPECT_TRUE(os->proc.opened.empty());
  }
  EXPECT_EQ(Lines("Info").size(), 3U) << "only the <nil> line of each run";
}

// The listing is older than the handle: a product process that ended after
// the listing is never ended in its stead, whether its id went to another
// program (700) or to none (800). The name read through the opened handle
// decides.
TEST_F(PidTest, ProcessReplacedSinceTheListingIsLeftAlone) {
  os->proc.names = {{700, "notepad.exe"}, {900, "Pelmo.exe"}};
  os->proc.listed_as = {{700, "Pelmo.exe"}, {800, "VeltraFont.exe"}};
  EXPECT_EQ(GetPid(env, "Pelmo"), 900);
  EXPECT_EQ(os->proc.ended, std::vector<std::int32_t>{900});
  EXPECT_EQ(os->proc.names.count(700), 1U);
  // Ids are visited in ascending order, so the refusals for 700 (name mismatch) and 800 (cannot be
  // opened) come before the lines for 900.
  EXPECT_EQ(Lines("Info"), (std::vector<std::string>{
                               R"(Pelmo程序不存在 process 700 is now "notepad.exe", which is left alone)",
                               "Pelmo程序不存在 Access is denied.", "<nil>", R"({"pid":900})"}));
  EXPECT_EQ(os->proc.open_handles, 0);
}

// Guards against appending the id to the shared message text, which would make the second run show
// "700701" after the message.
TEST_F(PidTest, EachRunStartsFromTheSameMessageText) {
  os->proc.names = {{700, "Pelmo.exe"}};
  app.pidCheck();
  os->proc.names = {{701, "Pelmo.exe"}};
  app.pidCheck();
  EXPECT_EQ(label.shown,
            (std::vector<std::string>{texts.pid_check_msg + "700", texts.pid_check_msg + "701"}));
}

// The real process facility: a copy of sleep named with "Pelmo" is ended,
// this test process (and everything not matching) is left alone.
TEST(PidReal, EndsARunningPelmoProcessAndSparesTheTest) {
  // Declared before the child, so the child is killed and reaped before the folder holding its
  // executable is removed.
  test::TempDir dir;
  test::NamedSleeper child(dir.path(), "PelmoTest");
  ASSERT_TRUE(child.running());
  auto facilities = platform::MakeSystemFacilities();
  ASSERT_EQ(facilities->processes().Name(child.pid()).value(), "PelmoTest");

  test::TestServices t;
  t.env.os = facilities.get();
  auto found = GetPid(t.env, "Pelmo");

  // A sleep that simply ran out would exit normally, so the signal check tells a killed child from
  // one that finished its 60 seconds.
  const int status = child.Reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(found.has_value());
  // The real listing covers the whole machine, where another matching process may have a higher id
  // than the child.
  EXPECT_GE(*found, child.pid());
  EXPECT_NE(t.ToolLog().find("<nil>"), std::string::npos);
}

// The real process facility behind a listing that is out of date: it names
// a running child "PelmoTest" after that process has ended and its id has
// gone to a program of another name (the child runs a copy of sleep called
// "Stranger"). The stranger is left running.
class StaleListing final : public platform::Processes {
 public:
  StaleListing(platform::Processes& real, std::int32_t pid) : real_(real), pid_(pid) {}
  // Listing just the child keeps the run away from other processes on the machine.
  Result<std::vector<std::int32_t>> ListIds() override { return std::vector<std::int32_t>{pid_}; }
  Result<std::string> Name(std::int32_t) override { return std::string("PelmoTest"); }
  // Opening goes to the real facility, so the handle reports "Stranger" while the listing says
  // "PelmoTest"; this mismatch is what the test needs.
  Result<std::unique_ptr<platform::ProcessHandle>> Open(std::int32_t pid) override { return real_.Open(pid); }
  std::int32_t OwnId() override { return real_.OwnId(); }

 private:
  platform::Processes& real_;
  std::int32_t pid_;
};

// Replaces the process facility alone and forwards the rest. It keeps a reference to `real`, which
// must outlive it.
class StaleFacilities final : public platform::SystemFacilities {
 public:
  StaleFacilities(platform::SystemFacilities& real, std::int32_t pid)
      : real_(real), listing_(real.processes(), pid) {}
  platform::Registry& registry() override { return real_.registry(); }
  platform::Drives& drives() override { return real_.drives(); }
  platform::Processes& processes() override { return listing_; }
  platform::CommandRunner& commands() override { return real_.commands(); }
  platform::HostInfo& host() override { return real_.host(); }

 private:
  platform::SystemFacilities& real_;
  StaleListing listing_;
};

TEST(PidReal, StrangerUnderAListedIdIsLeftRunning) {
  test::TempDir dir;
  test::NamedSleeper child(dir.path(), "Stranger");
  ASSERT_TRUE(child.running());
  auto real = platform::MakeSystemFacilities();
  StaleFacilities stale(*real, child.pid());
  test::TestServices t;
  t.env.os = &stale;
  (void)GetPid(t.env, "Pelmo");

  EXPECT_EQ(child.ReapIfEnded(), -1) << "the stranger was ended";
  // Shows that the child was opened and refused by name; its survival alone would also fit a run
  // that never considered it.
  EXPECT_NE(t.ToolLog().find("is now \"Stranger\", which is left alone"), std::string::npos) << t.ToolLog();
}

TEST(PidReal, ListsThisProcessWithItsName) {
  auto facilities = platform::MakeSystemFacilities();
  auto& procs = facilities->processes();
  auto ids = procs.ListIds();
  ASSERT_TRUE(ids.ok());
  EXPECT_NE(std::find(ids.value().begin(), ids.value().end(), procs.OwnId()), ids.value().end());
  // The expected name is that of the test executable, so renaming that binary breaks this line.
  EXPECT_EQ(procs.Name(procs.OwnId()).value(), "system_tests");
  // The id lies far above the highest one Linux hands out (4194304), so no process can have it.
  EXPECT_FALSE(procs.Open(999999999).ok());
}

}  // namespace
}  // namespace pelmo::app
