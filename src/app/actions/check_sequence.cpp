// PLACEHOLDER: the automatic check sequence.
#include "app/app_info.hpp"
namespace pelmo::app {
void AppInfo::Check() const {}
}  // namespace pelmo::app
