// PLACEHOLDER (owned by the network work): ICMP echo, the GET probe's
// process-wide settings and cookie jar, and the default download client.
#pragma once

#include <memory>

#include "base/settings.hpp"

namespace pelmo::net {

struct NetFacilities {};

std::unique_ptr<NetFacilities> MakeNetFacilities(const Settings& settings);

}  // namespace pelmo::net
