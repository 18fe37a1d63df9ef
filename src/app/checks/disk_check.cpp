// The disk button, also a step of the automatic check.
#include <chrono>

#include <fmt/format.h>

#include "app/checks/disk_info.hpp"
#include "app/core/app_info.hpp"

namespace pelmo::app {

std::vector<std::string> AppInfo::diskCheck() const {
  std::vector<std::string> warnings;
  for (const diskusage& d : GetDiskInfo(*Env->os)) {
    // Shifting by 20 turns bytes into whole MiB, so exactly 1024 MiB passes and one byte less
    // gives 1023 and a warning.
    if ((d.Free >> 20U) >= 1024U) {
      // Shifting by 30 rounds down: 1.9 GiB free is shown as 1GB.
      Say(fmt::format("磁盘 {} 剩余空间{}GB", d.Path, d.Free >> 30U));
      Env->Sleep(std::chrono::seconds(1));
      continue;
    }
    std::string warning = fmt::format("磁盘 {} 不足1GB", d.Path);
    Env->log->Info.Print(warning);
    warnings.push_back(std::move(warning));
  }
  if (warnings.empty()) {
    Env->CheckData->Set("diskCheck", std::string("通过"));
    Say(Env->texts->check_disk_t);
  } else {
    // The record holds the list of warnings here but a plain string on success, so readers of
    // "diskCheck" must handle both.
    Env->CheckData->Set("diskCheck", warnings);
    for (const auto& w : warnings) Say(w);
  }
  return warnings;
}

void AppInfo::diskCheckfuc() const { (void)diskCheck(); }

}  // namespace pelmo::app
