#include "app/cli/run_mode.hpp"

#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/checks/support_bundle.hpp"
#include "app/cli/stdout_lines.hpp"
#include "app/cli/stdout_widgets.hpp"
#include "app/cli/terminal_progress.hpp"
#include "app/core/app_info.hpp"
#include "app/core/button_actions.hpp"
#include "app/core/event_task.hpp"
#include "net/transfer_stop.hpp"
#include "outbox/outbox.hpp"
#include "platform/terminal.hpp"
#include "settings_defaults.hpp"

namespace pelmo::app {
namespace {

// getline drops an empty last item, so a trailing comma gets one added: "ping," gives "ping" and
// "", and the empty name is then refused as unknown. An empty list gives no items.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  if (!list.empty() && list.back() == ',') out.emplace_back();
  return out;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine cl;
  CLI::App cli{
      "Pelmo Network Check: diagnoses and repairs the network situation of the Pelmo client.\n"
      "Without options it opens the window.",
      "pelmo-netcheck"};
  std::string run_list;
  bool auto_check = false;
  bool version = false;
  bool bundle = false;
  cli.add_option("--run", run_list,
                 "Run button actions in order, printing to standard output. LIST is comma-separated: " +
                     ButtonNames())
      ->type_name("LIST");
  cli.add_flag("--auto", auto_check, "The same as --run auto");
  cli.add_flag("--bundle", bundle,
               "Write a support bundle (logs, settings without secrets, system and network facts) without "
               "running a check, and print its path");
  cli.add_flag("--version", version, "Print the version and exit");
  try {
    // CallForHelp derives from ParseError, so its handler must stay first, or --help would end as
    // a usage error.
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << cli.help();
    cl.mode = CommandLine::Mode::Done;
    return cl;
  } catch (const CLI::ParseError& e) {
    std::cerr << "pelmo-netcheck: " << e.what()
              << "; valid options: --run LIST, --auto, --bundle, --help, --version\n";
    cl.mode = CommandLine::Mode::Done;
    cl.exit_code = kExitUsage;
    return cl;
  }
  if (version) {
    std::cout << "pelmo-netcheck " << defaults::kVersion << '\n';
    cl.mode = CommandLine::Mode::Done;
    return cl;
  }
  if (bundle) {
    // count() tells a given --run from an absent one even when its list is empty.
    if (cli.count("--run") != 0 || auto_check) {
      std::cerr << "pelmo-netcheck: --bundle runs no action and is given alone; valid options: --run LIST, "
                   "--auto, --bundle, --help, --version\n";
      cl.mode = CommandLine::Mode::Done;
      cl.exit_code = kExitUsage;
      return cl;
    }
    cl.mode = CommandLine::Mode::Bundle;
    return cl;
  }
  if (cli.count("--run") == 0 && !auto_check) return cl;

  std::vector<std::string> names = SplitList(run_list);
  if (names.empty() && !auto_check) names.emplace_back();  // "--run ''" names no action
  // auto goes last: "--run ping --auto" gives ping, then auto.
  if (auto_check) names.emplace_back("auto");
  // All names are checked before the mode is set to Run, so one unknown name in the list means
  // that none of the actions runs.
  for (const auto& name : names) {
    if (!FindButton(name)) {
      std::cerr << fmt::format("pelmo-netcheck: unknown action '{}'; valid actions: {}\n", name,
                               ButtonNames());
      cl.mode = CommandLine::Mode::Done;
      cl.exit_code = kExitUsage;
      return cl;
    }
  }
  cl.mode = CommandLine::Mode::Run;
  cl.actions = std::move(names);
  return cl;
}

int RunScripted(const std::vector<std::string>& actions, const std::function<Services*()>& start_up) {
  TrackLines lines(std::cout);  // before anything of the run is printed
  Services* services = start_up();
  if (services == nullptr) return 1;
  // Reports kept by earlier runs go first, in one pass the run waits for
  // (a minute at most, by its own limit); it prints nothing.
  if (services->outbox != nullptr) {
    net::TransferStop never;
    (void)services->outbox->Pass(never, outbox::kScriptedPassLimit);
  }
  StdoutLabel label(std::cout);
  StdoutResultView view(std::cout);
  ColorText color;
  AppInfo info{{}, &label, &color, &view, services};
  // A progress line only for a person at a terminal; scripts reading standard
  // error see nothing new.
  TerminalProgress progress(std::cerr);
  if (platform::StderrIsTerminal()) info.Progress = &progress;
  {
    EventTask task(services->log != nullptr ? &services->log->Error : nullptr);
    for (const auto& name : actions) {
      auto button = FindButton(name);
      task.Post([button, &info] { button->action(info); });
    }
    task.WaitIdle();
  }
  return view.AnyFailed() ? kExitCheckFailed : 0;
}

int RunBundle(const std::function<Services*()>& start_up) {
  TrackLines lines(std::cout);  // the path starts a line of its own
  Services* services = start_up();
  if (services == nullptr) return 1;
  const Result<std::string> path = WriteSupportBundleNow(*services);
  if (!path) {
    std::cerr << "pelmo-netcheck: " << services->texts->bundle_failed << path.error().text << '\n';
    return 1;
  }
  StartLine(std::cout);
  std::cout << path.value() << '\n' << std::flush;
  return 0;
}

}  // namespace pelmo::app
