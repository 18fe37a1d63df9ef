// The URLs and file name the network checks fetch, formed from the settings.
#pragma once

#include <string>

#include "base/settings.hpp"

namespace pelmo::net {

inline constexpr const char* kContentPagePath = "/webs/pro/pl_windows/0.9.9.40_beta";
inline constexpr const char* kInstallerPath = "/vclient/pro/windows/1.1.4/VeltraClient_1.1.4.exe";
inline constexpr const char* kInstallerFileName = "VeltraClient_1.1.4.exe";
inline constexpr const char* kIpWebPath = "/web/pro/";

// "https://" ContentHost "/webs/pro/pl_windows/0.9.9.40_beta"
std::string ContentPageUrl(const Settings& settings);
// "https://" ContentHost "/vclient/pro/windows/1.1.4/VeltraClient_1.1.4.exe"
std::string InstallerUrl(const Settings& settings);
// "https://" ReferenceHost (empty path)
std::string ReferenceHomeUrl(const Settings& settings);
// "http://" IpWebAddress "/web/pro/"
std::string IpWebPageUrl(const Settings& settings);

// The host the probes and labels name: the host part of ContentHost /
// ReferenceHost (the echo probe has no use for a port).
std::string ContentHostName(const Settings& settings);
std::string ReferenceHostName(const Settings& settings);

}  // namespace pelmo::net
