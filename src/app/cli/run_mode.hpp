// The command line: no arguments opens the window; --run LIST and --auto run
// button actions with standard output in place of the window.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmo::app {

struct Services;

inline constexpr int kExitUsage = 64;
inline constexpr int kExitCheckFailed = 2;

struct CommandLine {
  enum class Mode { Window, Run, Bundle, Done } mode = Mode::Window;
  std::vector<std::string> actions;  // run-mode names, validated
  int exit_code = 0;                 // for Mode::Done (help, version, errors)
};

// Parses argv. Help and version are printed here (Mode::Done, status 0); an
// unknown option or action gives one line on standard error and status 64.
CommandLine ParseCommandLine(int argc, char** argv);

// Runs the actions in order on an event task after the normal start-up,
// which `start_up` does (null when it failed); what it returns must outlive
// the call. 0, or 2 when an automatic check had a failed item, or 1 for a
// start-up failure.
int RunScripted(const std::vector<std::string>& actions, const std::function<Services*()>& start_up);

// --bundle: after the normal start-up, writes a support bundle and prints its
// path on standard output, as the last line (the system snapshot may print
// its own diagnostics before it). 0, or 1 when the start-up failed or the bundle
// could not be written (the reason is on the tool log and standard error).
int RunBundle(const std::function<Services*()>& start_up);

}  // namespace pelmo::app
