// The .NET button, also a step of the automatic check.
#include <fmt/format.h>

#include "app/checks/dotnet_version.hpp"
#include "app/core/app_info.hpp"

namespace pelmo::app {

std::string AppInfo::dotNetCheck() const {
  auto version = getDotNetVersion(*Env);
  if (!version) {
    Env->CheckData->Set(".net", std::string("未获取到"));
    Say(".NET 版本获取失败");
    return {};
  }
  Env->CheckData->Set(".net", version.value());
  Say(fmt::format(".NET 版本{}", version.value()));
  return version.value();
}

void AppInfo::dotNetCheckFunc() const { (void)dotNetCheck(); }

}  // namespace pelmo::app
