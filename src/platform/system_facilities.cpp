#include "platform/system_facilities.hpp"

namespace pelmo::platform {

std::string WindowsEditionName(const std::string& product_name,
                               const std::optional<std::string>& csd_version) {
  std::string name = product_name;
  if (name.rfind("Microsoft", 0) != 0) name = "Microsoft " + name;
  if (csd_version) name += " " + *csd_version;
  return name;
}

}  // namespace pelmo::platform
