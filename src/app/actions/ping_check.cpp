// PLACEHOLDER (network work)
#include "app/app_info.hpp"
namespace pelmo::app {
void AppInfo::pingCheck() const {}
}  // namespace pelmo::app
