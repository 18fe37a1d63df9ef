// pelmo-netcheck: the windowed tool, or a scripted run of its button actions.
#include <memory>

#include "app/cli/run_mode.hpp"
#include "app/gui/ui.hpp"
#include "app/startup.hpp"
#include "platform/process_env.hpp"

int main(int argc, char** argv) {
  using pelmo::app::CommandLine;
  pelmo::platform::FailCriticalErrorsQuietly();
  // Any argument is a use from the command line (a scripted run, --help,
  // --version or a mistake to report); the window alone keeps to itself.
  pelmo::platform::AttachStandardStreams(argc > 1);
  CommandLine cl = pelmo::app::ParseCommandLine(argc, argv);
  switch (cl.mode) {
    case CommandLine::Mode::Done:
      return cl.exit_code;
    case CommandLine::Mode::Run: {
      std::unique_ptr<pelmo::app::AppState> state;
      return pelmo::app::RunScripted(cl.actions, [&state]() -> pelmo::app::Services* {
        state = pelmo::app::StartUp();
        return state ? &state->services : nullptr;
      });
    }
    case CommandLine::Mode::Bundle: {
      std::unique_ptr<pelmo::app::AppState> state;
      return pelmo::app::RunBundle([&state]() -> pelmo::app::Services* {
        state = pelmo::app::StartUp();
        return state ? &state->services : nullptr;
      });
    }
    case CommandLine::Mode::Window:
      break;
  }
  auto state = pelmo::app::StartUp();
  if (!state) return 1;
  pelmo::app::gui::UI(state->services, argc, argv);
}
