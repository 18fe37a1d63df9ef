/*
 * Checks how the program's arguments become a mode, a list of actions and an exit code. Each test
 * hands a list of words to Parse, which puts the program name in front and calls the real parser
 * as main would. Usage errors and the help and version texts are printed during parsing, so those
 * tests capture the stream around the call and then look at both the result and the text.
 */
#include "app/cli/run_mode.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace pelmo::app {
namespace {

CommandLine Parse(std::vector<std::string> args) {
  // The name goes in before any pointer is taken, because an insert may move the strings. The
  // pointers in argv lead into args, so they are good only until this function returns.
  args.insert(args.begin(), "pelmo-netcheck");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, Modes) {
  EXPECT_EQ(Parse({}).mode, CommandLine::Mode::Window);
  CommandLine run = Parse({"--run", "ping,disk,auto"});
  EXPECT_EQ(run.mode, CommandLine::Mode::Run);
  EXPECT_EQ(run.actions, (std::vector<std::string>{"ping", "disk", "auto"}));
  // The short option gives the same action list as "--run auto" would.
  EXPECT_EQ(Parse({"--auto"}).actions, std::vector<std::string>{"auto"});
  EXPECT_EQ(Parse({"--bundle"}).mode, CommandLine::Mode::Bundle);
}

TEST(CommandLine, BadInputIsUsageErrorWithOneLine) {
  // The rows are an unknown name, an empty name after a comma, an empty list, an unknown option, a
  // stray word, an option without its value, and two modes at once. No row may be empty, since its
  // first word labels the failures.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--run", "ping,nope"},
                                                                {"--run", "ping,"},
                                                                {"--run", ""},
                                                                {"--bogus"},
                                                                {"extra"},
                                                                {"--run"},
                                                                {"--bundle", "--auto"}}) {
    testing::internal::CaptureStderr();
    CommandLine cl = Parse(args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cl.mode, CommandLine::Mode::Done) << args.front();
    EXPECT_EQ(cl.exit_code, kExitUsage) << args.front();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The one line must help the user on: it lists either the action names or the options.
    EXPECT_TRUE(err.find("ping, web, ip, down, dns, proxy, disk, pid, dotnet, auto") != std::string::npos ||
                err.find("--run LIST, --auto, --bundle, --help, --version") != std::string::npos)
        << err;
  }
}

TEST(CommandLine, HelpAndVersionExitZero) {
  testing::internal::CaptureStdout();
  CommandLine help = Parse({"--help"});
  CommandLine version = Parse({"--version"});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(help.mode, CommandLine::Mode::Done);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(out.find("--run"), std::string::npos);
  EXPECT_NE(out.find("pelmo-netcheck 0.9.9.40"), std::string::npos);
}

}  // namespace
}  // namespace pelmo::app
