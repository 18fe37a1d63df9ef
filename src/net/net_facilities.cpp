#include "net/net_facilities.hpp"

namespace pelmo::net {

std::unique_ptr<NetFacilities> MakeNetFacilities(const Settings& /*settings*/) {
  return std::make_unique<NetFacilities>();
}

}  // namespace pelmo::net
