/*
 * Refuses each request to open a registry key, whatever its root or access, naming the path in the
 * error.
 */
#include "platform/posix/posix_facilities.hpp"

namespace pelmo::platform::posix {

Result<std::unique_ptr<RegistryKey>> NoRegistry::Open(RegRoot /*root*/, const std::string& path,
                                                      std::uint32_t /*access*/) {
  return Error{"registry key " + path + ": there is no registry on this system"};
}

}  // namespace pelmo::platform::posix
