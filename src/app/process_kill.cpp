/*
 * Finds processes by name and ends them, logging how each attempt went. GetPid walks the sorted
 * ids, picks the matches and hands each one to PidKill, which opens the process and asks it to
 * terminate.
 */
#include "app/process_kill.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/system_facilities.hpp"

namespace pelmo::app {

bool PidKill(const Services& env, std::int32_t pid) {
  auto process = env.os->processes().Open(pid);
  if (!process) {
    env.log->Info.Print(log::Join("Pelmo程序不存在", process.error().text));
    return false;
  }
  auto ended = process.value()->Terminate();
  env.log->Info.Print(ended ? std::string("<nil>") : ended.error().text);
  return true;
}

std::optional<std::int32_t> GetPid(const Services& env, const std::string& name) {
  platform::Processes& procs = env.os->processes();
  auto listed = procs.ListIds();
  // A failed listing counts as an empty one: nothing is ended and the result is nullopt.
  std::vector<std::int32_t> ids = listed ? listed.value() : std::vector<std::int32_t>{};
  std::sort(ids.begin(), ids.end());
  const std::int32_t self = procs.OwnId();

  std::optional<std::int32_t> found;
  for (std::int32_t id : ids) {
    // The tool never ends itself, whatever its executable is called.
    if (id == self) continue;
    auto looked_up = procs.Name(id);
    const std::string proc_name = looked_up ? looked_up.value() : std::string();
    if (proc_name.empty()) continue;  // gone, or unknown: matches nothing
    bool end = false;
    // The order of the tests matters: an exact match comes before the sparing of the tool's name,
    // and that before a partial match. With `name` "Pelmo", "PelmoX" is ended but "Pelmo日志工具" is
    // spared.
    if (proc_name == name) {
      end = true;
    } else if (proc_name.find(kToolProcessName) != std::string::npos) {
      end = false;
    } else if (proc_name.find(name) != std::string::npos || proc_name.find(kFontServiceName) != std::string::npos) {
      end = true;
    }
    if (!end) continue;
    (void)PidKill(env, id);
    // Set whatever PidKill returned. As the ids ascend, matches 40 and 75 leave 75.
    found = id;
  }
  env.log->Info.Print(found ? fmt::format("{{\"pid\":{}}}", *found) : std::string("<nil>"));
  return found;
}

}  // namespace pelmo::app
