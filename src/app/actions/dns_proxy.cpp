// PLACEHOLDER (platform work)
#include "app/app_info.hpp"
namespace pelmo::app {
void AppInfo::dnsClear() const {}
int AppInfo::ProxyClear() const { return -3; }
void AppInfo::ProxyClearFunc() const {}
}  // namespace pelmo::app
