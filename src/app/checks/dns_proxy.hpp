// DNS cache flush and proxy switch-off: the tool's two repairs.
#pragma once

#include "app/core/services.hpp"

namespace pelmo::app {

// The proxy status codes.
inline constexpr int kProxySwitchedOff = 200;
inline constexpr int kProxyNotOn = 0;
inline constexpr int kProxyReadFailed = -1;
inline constexpr int kProxyWriteFailed = -2;
inline constexpr int kProxyOpenFailed = -3;

// The current user's Internet settings key (HKEY_CURRENT_USER).
inline constexpr const char* kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Runs "ipconfig /flushdns"; writes "DNS_Clear" and one tool-log line.
bool DNSFlush(const Services& env);

// Sets "ProxyEnable" from 1 to 0; returns the proxy status code.
int DisableProxy(const Services& env);

}  // namespace pelmo::app
