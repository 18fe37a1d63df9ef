// PLACEHOLDER (platform work)
#include "app/app_info.hpp"
namespace pelmo::app {
std::vector<std::string> AppInfo::diskCheck() const { return {}; }
void AppInfo::diskCheckfuc() const { (void)diskCheck(); }
}  // namespace pelmo::app
