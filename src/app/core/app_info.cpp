/*
 * Shows an action's text on the output label, if there is one.
 */
#include "app/core/app_info.hpp"

namespace pelmo::app {

void AppInfo::Say(const std::string& text) const {
  if (OutPut == nullptr) return;
  OutPut->SetText(text);
  OutPut->Refresh();
}

}  // namespace pelmo::app
