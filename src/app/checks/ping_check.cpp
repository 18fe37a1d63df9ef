// The ping check: the content server, and the reference site only when the
// content server does not answer.
#include "app/checks/ping.hpp"
#include "app/core/app_info.hpp"
#include "net/targets.hpp"

namespace pelmo::app {

void AppInfo::pingCheck() const {
  const Services& env = *Env;
  const std::string content = net::ContentHostName(env.settings);
  if (PING(env, content)) {
    env.log->Info.Print(content + " ping 通过");
    env.CheckData->Set("pl_ping", std::string("通过"));
    Say("ping " + content);
  } else {
    env.log->Error.Print(content + " ping 失败");
    env.CheckData->Set("pl_ping", std::string("未通过"));
    Say("ping " + content + "  fail");
    const std::string reference = net::ReferenceHostName(env.settings);
    if (PING(env, reference)) {
      env.log->Info.Print("ping 百度 通过");
      Say("ping " + reference + "  pass");
      env.CheckData->Set("bd_ping", std::string("通过"));
    } else {
      env.log->Error.Print("ping 百度 失败");
      env.CheckData->Set("bd_ping", std::string("未通过"));
      Say("ping " + reference + "  fail");
    }
  }
  env.SubmitReport();
}

}  // namespace pelmo::app
