#include "platform/system_facilities.hpp"

namespace pelmo::platform {
namespace {
thread_local std::optional<CommandClock::time_point> command_deadline;
}  // namespace

std::optional<CommandClock::time_point> CommandDeadline() { return command_deadline; }

ScopedCommandDeadline::ScopedCommandDeadline(std::optional<CommandClock::time_point> deadline)
    : saved_(command_deadline) {
  command_deadline = deadline;
}

ScopedCommandDeadline::~ScopedCommandDeadline() { command_deadline = saved_; }

std::string WindowsEditionName(const std::string& product_name,
                               const std::optional<std::string>& csd_version) {
  std::string name = product_name;
  if (name.rfind("Microsoft", 0) != 0) name = "Microsoft " + name;
  if (csd_version) name += " " + *csd_version;
  return name;
}

}  // namespace pelmo::platform
