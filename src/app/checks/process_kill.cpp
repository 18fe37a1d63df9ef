#include "app/checks/process_kill.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/system_facilities.hpp"

namespace pelmo::app {

bool IsProductProcess(const std::string& proc_name, const std::string& name) {
  if (proc_name.empty()) return false;  // gone, or unknown: matches nothing
  if (proc_name == name) return true;
  if (proc_name.find(kToolProcessName) != std::string::npos) return false;
  return proc_name.find(name) != std::string::npos || proc_name.find(kFontServiceName) != std::string::npos;
}

bool PidKill(const Services& env, std::int32_t pid, const std::string& name) {
  auto process = env.os->processes().Open(pid);
  if (!process) {
    env.log->Info.Print(log::Join("Pelmo程序不存在", process.error().text));
    return false;
  }
  // The listing is older than the handle: the product process may have ended
  // since and its id gone to another program. Only the name read through the
  // handle says what Terminate would end.
  auto held = process.value()->Name();
  if (!held) {
    env.log->Info.Print(log::Join("Pelmo程序不存在", held.error().text));
    return false;
  }
  if (!IsProductProcess(held.value(), name)) {
    env.log->Info.Print(log::Join(
        "Pelmo程序不存在", fmt::format("process {} is now \"{}\", which is left alone", pid, held.value())));
    return false;
  }
  auto ended = process.value()->Terminate();
  env.log->Info.Print(ended ? std::string("<nil>") : ended.error().text);
  return true;
}

std::optional<std::int32_t> GetPid(const Services& env, const std::string& name) {
  platform::Processes& procs = env.os->processes();
  auto listed = procs.ListIds();
  std::vector<std::int32_t> ids = listed ? listed.value() : std::vector<std::int32_t>{};
  std::sort(ids.begin(), ids.end());
  const std::int32_t self = procs.OwnId();

  std::optional<std::int32_t> found;
  for (std::int32_t id : ids) {
    // The tool never ends itself, whatever its executable is called.
    if (id == self) continue;
    auto looked_up = procs.Name(id);
    if (!IsProductProcess(looked_up ? looked_up.value() : std::string(), name)) continue;
    // Remembered only when the handle showed the product itself: an id whose
    // process is gone, or now another program's, was not the product's.
    if (PidKill(env, id, name)) found = id;
  }
  env.log->Info.Print(found ? fmt::format("{{\"pid\":{}}}", *found) : std::string("<nil>"));
  return found;
}

}  // namespace pelmo::app
