// PLACEHOLDER (platform work)
#include "app/app_info.hpp"
namespace pelmo::app {
std::string AppInfo::dotNetCheck() const { return {}; }
void AppInfo::dotNetCheckFunc() const { (void)dotNetCheck(); }
}  // namespace pelmo::app
