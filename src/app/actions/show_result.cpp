// PLACEHOLDER: the result card.
#include "app/app_info.hpp"
namespace pelmo::app {
ResultCard AppInfo::ShowResult(const std::vector<std::string>& /*items*/,
                               const std::vector<std::string>& /*suc*/) const {
  return {};
}
}  // namespace pelmo::app
