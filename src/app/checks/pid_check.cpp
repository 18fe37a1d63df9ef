// The process button, also a step of the automatic check.
#include "app/checks/process_kill.hpp"
#include "app/core/app_info.hpp"

namespace pelmo::app {

void AppInfo::pidCheck() const {
  auto found = GetPid(*Env, "Pelmo");
  if (found) {
    const std::string message = Env->texts->pid_check_msg + std::to_string(*found);
    Env->CheckData->Set("isRun", message);
    Say(message);
    Env->log->Info.Print(message);
    return;
  }
  Env->CheckData->Set("isRun", Env->texts->npid_check_msg);
  Say(Env->texts->npid_check_msg);
}

}  // namespace pelmo::app
