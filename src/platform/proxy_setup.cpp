#include "platform/proxy_setup.hpp"

#include "platform/process_env.hpp"
#include "platform/system_facilities.hpp"

namespace pelmo::platform {

namespace {

constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

}  // namespace

ProxySetup ReadProxySetup(Registry& registry) {
  ProxySetup out;
  if (auto key = registry.Open(RegRoot::CurrentUser, kInternetSettings, kKeyQueryValue); !key) {
    out.settings_error = key.error().text;
  } else {
    if (auto enabled = key.value()->ReadInteger("ProxyEnable"); !enabled) {
      out.settings_error = enabled.error().text;
    } else if (enabled.value()) {
      out.switch_on = *enabled.value() == 1;
    }
    if (auto server = key.value()->ReadText("ProxyServer")) out.server = server.value();
    if (auto bypass = key.value()->ReadText("ProxyOverride")) out.bypass = bypass.value();
  }
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    if (auto value = GetEnv(name); value && !value->empty()) out.variables.emplace_back(name, *value);
  }
  return out;
}

std::string VariableOf(const ProxySetup& setup, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    for (const auto& [set, value] : setup.variables) {
      if (set == name) return value;
    }
  }
  return {};
}

}  // namespace pelmo::platform
