// PLACEHOLDER (backend work)
#include "backend.hpp"

namespace pelmo::lab {

std::unique_ptr<BackendStandIn> StartBackend(const TlsIdentity& /*identity*/, const std::string& /*state_dir*/) {
  return nullptr;
}

}  // namespace pelmo::lab
