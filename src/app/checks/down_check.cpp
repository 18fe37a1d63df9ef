// The installer download check.
#include <fmt/format.h>

#include "app/checks/connection_trace.hpp"
#include "app/checks/download.hpp"
#include "app/core/app_info.hpp"
#include "net/targets.hpp"

namespace pelmo::app {

// The label is set and refreshed once on either path.
void AppInfo::downCheck() const {
  const Services& env = *Env;
  std::optional<net::StepEvidence> stopped;
  const auto saved =
      downloadFile(env, net::InstallerUrl(env.settings), net::kInstallerFileName, Progress, &stopped);
  if (!saved) {
    env.log->Error.Print(saved.error().text);
    env.CheckData->Set("zk_down", fmt::format("未通过 {}", saved.error().text));
    Say(fmt::format("down package {}", saved.error().text));
    // The download takes its proxy from the environment.
    TraceFailedStep(env, net::InstallerUrl(env.settings), {net::TraceRoute::Kind::Environment, {}}, stopped);
  } else {
    env.log->Info.Print(log::Join("下载完成", saved.value()));
    env.CheckData->Set("zk_down", std::string("通过"));
    Say(env.texts->dp_msg);
  }
  env.SubmitReport();
}

}  // namespace pelmo::app
