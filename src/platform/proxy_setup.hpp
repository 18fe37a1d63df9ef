// The proxy a user's programs are set to use, as it stands: the current
// user's Internet settings (the switch, the server, the bypass list) and the
// proxy variables of this process's environment. Read-only; values are kept
// as written, so they may hold a proxy's user and password: whoever shows or
// logs them shows host:port only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmo::platform {

class Registry;  // platform/system_facilities.hpp

struct ProxySetup {
  // "ProxyEnable": true for 1, false for any other number; nullopt when the
  // value is missing or cannot be read (`settings_error` says why).
  std::optional<bool> switch_on;
  std::string server;          // "ProxyServer" as written ("host:port", "http=…;https=…")
  std::string bypass;          // "ProxyOverride"
  std::string settings_error;  // why the Internet settings could not be read; empty when they were
  // The proxy variables that are set and not empty, in the order
  // http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY,
  // no_proxy, NO_PROXY: name and value.
  std::vector<std::pair<std::string, std::string>> variables;
};

// Reads the Internet settings through `registry` (query rights only) and
// the proxy variables.
ProxySetup ReadProxySetup(Registry& registry);

// The value of the first of `names` that is set in `setup.variables`; empty
// when none is.
std::string VariableOf(const ProxySetup& setup, std::initializer_list<const char*> names);

}  // namespace pelmo::platform
