// PLACEHOLDER (network work)
#include "app/app_info.hpp"
namespace pelmo::app {
void AppInfo::downCheck() const {}
}  // namespace pelmo::app
