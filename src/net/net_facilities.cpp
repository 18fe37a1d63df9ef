/*
 * Builds the network record from the settings, giving the GET route and the download client the
 * same CA file; IsProxy keeps its default, false.
 */
#include "net/net_facilities.hpp"

namespace pelmo::net {

std::unique_ptr<NetFacilities> MakeNetFacilities(const Settings& settings) {
  EnsureCurlGlobal();
  auto net = std::make_unique<NetFacilities>();
  net->icmp = platform::MakeIcmpEcho();
  net->route.ProxyUrl = settings.ProxyUrl;
  net->route.CaFile = settings.CaFile;
  net->download.ca_file = settings.CaFile;
  return net;
}

}  // namespace pelmo::net
