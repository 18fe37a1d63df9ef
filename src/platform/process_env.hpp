// The running program: its folder and its environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmo::platform {

// The folder that holds the program file; nullopt when it cannot be found.
std::optional<std::string> ProgramFolder();

// An environment variable of this process in UTF-8 (on Windows read as
// UTF-16, not in the ANSI code page); nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& name);

// Sets an environment variable of this process; the value is UTF-8.
void SetEnv(const std::string& name, const std::string& value);

// Tells the system to give a failed access to a drive back to the caller
// as an error instead of asking the user (on Windows the "no disk" box of a
// removable drive without a medium, which would hold the thread that
// touched it): SetErrorMode(SEM_FAILCRITICALERRORS) for the whole process.
// First thing at start-up; elsewhere nothing needs doing.
void FailCriticalErrorsQuietly();

// Makes standard output and standard error usable for UTF-8 text. On
// Windows, when `use_parent_console` is set (a run from the command line)
// and a stream has nowhere to go (the window program started from cmd), it
// attaches to the caller's console and points that stream, its descriptor
// and the standard handle there. The window alone never attaches: closing
// that console would end the window with it. Text goes out as UTF-8 bytes
// with bare line feeds (binary mode); a console's output code page is UTF-8
// while the program runs and the caller's again when it ends. Elsewhere
// nothing needs doing.
void AttachStandardStreams(bool use_parent_console);

// Gives the console back as AttachStandardStreams found it (its output code
// page). Runs by itself at a normal exit; an end that skips the exit
// handlers (_Exit) calls it first.
void ReleaseStandardStreams();

// The folders whose font files the interface font choice walks, in order:
// the system font folder, then the per-user one. On Windows these are
// %windir%\Fonts and %localappdata%\Microsoft\Windows\Fonts; elsewhere the
// same variables are honoured when set, and the usual font folders otherwise.
std::vector<std::string> FontFolders();

}  // namespace pelmo::platform
