#include <windows.h>

#include "platform/terminal.hpp"

namespace pelmo::platform {

// A console has a console mode; a pipe, a file or the null device has none.
bool StderrIsTerminal() {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(err, &mode) != 0;
}

}  // namespace pelmo::platform
