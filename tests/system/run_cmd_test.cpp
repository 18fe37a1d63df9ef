#include "app/checks/run_cmd.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/checks/dns_proxy.hpp"
#include "app/checks/dotnet_version.hpp"
#include "platform/system_facilities.hpp"
#include "system_fixture.hpp"

namespace pelmo::app {
namespace {

TEST(RunCmd, CombinedOutputInOrderAndTrimmed) {
  auto os = platform::MakeSystemFacilities();
  auto out = RunCmd(*os, "sh", {"-c", "printf '  out1\\n'; printf 'err\\n' >&2; printf 'out2 \\n\\n'"});
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_EQ(out.value(), "out1\nerr\nout2");
  auto raw = os->commands().Run("sh", {"-c", "printf ' x \\n'"});
  EXPECT_EQ(raw.value(), " x \n") << "the runner itself does not trim";
  // printf repeats its format for each argument, so the empty one shows up as the second bar of
  // "||".
  auto args = RunCmd(*os, "printf", {"%s|", "a b", "", "\"q\""});
  EXPECT_EQ(args.value(), "a b||\"q\"|") << "arguments are passed one by one, unchanged";
}

TEST(RunCmd, NonZeroExitDiscardsOutputAndMissingProgramFails) {
  auto os = platform::MakeSystemFacilities();
  auto failed = RunCmd(*os, "sh", {"-c", "echo printed; exit 3"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "exit status 3");
  auto missing = RunCmd(*os, "pelmo-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "exec: \"pelmo-no-such-program\": executable file not found in $PATH");
  // The shell ends itself by a signal, so there is no exit status to report. rfind with position 0
  // tests for the prefix.
  auto killed = RunCmd(*os, "sh", {"-c", "kill -9 $$"});
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error().text.rfind("signal: ", 0), 0U);
}

// A command that runs past its thread's deadline (a wmic that hangs) is
// ended there, not left running; one within it is not disturbed.
TEST(RunCmd, CommandPastItsDeadlineIsEnded) {
  test::TempDir dir;
  const std::string pid_file = dir / "pid";
  auto os = platform::MakeSystemFacilities();
  const auto started = std::chrono::steady_clock::now();
  Result<std::string> out = Error{""};
  {
    const platform::ScopedCommandDeadline limit(started + std::chrono::milliseconds(300));
    EXPECT_EQ(os->commands().Run("sh", {"-c", "echo quick"}).value(), "quick\n");
    out = os->commands().Run("sh", {"-c", "echo $$ > '" + pid_file + "'; exec sleep 30"});
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text, "ended at its time limit");
  const int pid = std::stoi(test::ReadFile(pid_file));
  EXPECT_NE(::kill(pid, 0), 0) << "the command was left running";
  EXPECT_FALSE(platform::CommandDeadline().has_value()) << "the scope puts back no deadline";
}

// A program planted in the working folder never runs, even when PATH names
// the working folder (an empty or relative entry).
TEST(RunCmd, NeverRunsAProgramFromTheWorkingFolder) {
  test::TempDir dir;
  const std::string planted = dir / "ipconfig";
  test::WriteFile(planted, "#!/bin/sh\necho planted\n");
  // Without the execute permission the file would be passed over for that reason and the test
  // would prove nothing.
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer from getenv.
  const std::string saved = path != nullptr ? path : "";
  ::setenv("PATH", (".::" + saved).c_str(), 1);
  auto os = platform::MakeSystemFacilities();
  Result<std::string> out = Error{""};
  {
    // The inner block ends the stay in the folder before the result is checked.
    test::ScopedCwd cwd(dir.path());
    out = RunCmd(*os, "ipconfig", {"/flushdns"});
  }
  ::setenv("PATH", saved.c_str(), 1);
  // Either a failure or the output of some other ipconfig is accepted.
  EXPECT_FALSE(out.ok() && out.value() == "planted");
}

// On this system there is no registry: the proxy step fails to open its key
// (code -3) and the .NET check fails; the DNS flush has no ipconfig.
class NoRegistryTest : public test::SystemFixture {};

TEST_F(NoRegistryTest, RealFacilitiesFailHonestly) {
  auto real = platform::MakeSystemFacilities();
  env.os = real.get();
  EXPECT_EQ(app.ProxyClear(), -3);
  EXPECT_EQ(label.shown.back(), "代理关闭失败");
  // Counted before dnsClear, whose failure adds an ERROR line of its own.
  ASSERT_EQ(Lines("ERROR").size(), 1U);
  EXPECT_NE(Lines("ERROR")[0].find("no registry"), std::string::npos);
  EXPECT_EQ(app.dotNetCheck(), "");
  EXPECT_EQ(record.Text(".net"), "未获取到");
  app.dnsClear();
  EXPECT_EQ(record.Text("DNS_Clear"), "未通过");
}

}  // namespace
}  // namespace pelmo::app
