// Whether a standard stream of the process is an interactive terminal.
#pragma once

namespace pelmo::platform {

// True when standard error is a terminal (a console window on Windows), so a
// line rewritten in place is seen by a person and not stored by a script.
bool StderrIsTerminal();

}  // namespace pelmo::platform
