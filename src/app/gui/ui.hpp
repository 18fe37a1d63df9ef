// The windowed tool: builds the main window, shows it and runs the event loop.
#pragma once

#include "app/core/services.hpp"

namespace pelmo::app::gui {

// Never returns: when the window is closed the process ends at once with
// status 0, even while an action is still running.
[[noreturn]] void UI(Services& services, int argc, char** argv);

}  // namespace pelmo::app::gui
