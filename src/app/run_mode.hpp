// The command line: no arguments opens the window; --run LIST and --auto run
// button actions with standard output in place of the window.
#pragma once

#include <string>
#include <vector>

namespace pelmo::app {

inline constexpr int kExitUsage = 64;
inline constexpr int kExitCheckFailed = 2;

struct CommandLine {
  enum class Mode { Window, Run, Done } mode = Mode::Window;
  std::vector<std::string> actions;  // run-mode names, validated
  int exit_code = 0;                 // for Mode::Done (help, version, errors)
};

// Parses argv. Help and version are printed here (Mode::Done, status 0); an
// unknown option or action gives one line on standard error and status 64.
CommandLine ParseCommandLine(int argc, char** argv);

// Runs the actions in order on an event task after the normal start-up.
// 0, or 2 when an automatic check had a failed item, or 1 for a start-up
// failure.
int RunScripted(const std::vector<std::string>& actions);

}  // namespace pelmo::app
