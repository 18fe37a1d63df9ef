/*
 * Tells whether standard error is connected to a terminal.
 */
#include <unistd.h>

#include "platform/terminal.hpp"

namespace pelmo::platform {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace pelmo::platform
