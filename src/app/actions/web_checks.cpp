// PLACEHOLDER (network work)
#include "app/app_info.hpp"
namespace pelmo::app {
void AppInfo::webCheck() const {}
std::string AppInfo::webForIP() const { return "通过ip地址访问Pelmoweb报错"; }
void AppInfo::webForIPCheck() const { (void)webForIP(); }
}  // namespace pelmo::app
