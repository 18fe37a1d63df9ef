// PLACEHOLDER (platform work)
#include "app/app_info.hpp"
namespace pelmo::app {
void AppInfo::pidCheck() const {}
}  // namespace pelmo::app
