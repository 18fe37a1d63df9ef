/*
 * Forms the check URLs by plain concatenation, so the host settings must come without scheme or
 * trailing slash; the path constants bring their own leading slash.
 */
#include "net/targets.hpp"

namespace pelmo::net {

std::string ContentPageUrl(const Settings& settings) {
  return "https://" + settings.ContentHost + kContentPagePath;
}

std::string InstallerUrl(const Settings& settings) {
  return "https://" + settings.ContentHost + kInstallerPath;
}

std::string ReferenceHomeUrl(const Settings& settings) { return "https://" + settings.ReferenceHost; }

std::string IpWebPageUrl(const Settings& settings) { return "http://" + settings.IpWebAddress + kIpWebPath; }

// The URLs keep ContentHost whole, a port included; only the name for probes goes through
// HostPart.
std::string ContentHostName(const Settings& settings) { return HostPart(settings.ContentHost); }

std::string ReferenceHostName(const Settings& settings) { return HostPart(settings.ReferenceHost); }

}  // namespace pelmo::net
