#include "base/settings.hpp"

#include "platform/process_env.hpp"
#include "settings_defaults.hpp"

namespace pelmo {
namespace {

// The builtin is used only when GetEnv returns no value.
std::string FromEnv(const char* name, const char* builtin) {
  return platform::GetEnv(name).value_or(std::string(builtin));
}

}  // namespace

Settings Settings::FromEnvironment() {
  Settings s;
  s.ContentHost = FromEnv("PELMO_CONTENT_HOST", defaults::kContentHost);
  s.ReferenceHost = FromEnv("PELMO_REFERENCE_HOST", defaults::kReferenceHost);
  s.IpWebAddress = FromEnv("PELMO_IP_WEB_ADDRESS", defaults::kIpWebAddress);
  s.ApiTest = FromEnv("PELMO_API_TEST", defaults::kApiTest);
  s.ApiStaging = FromEnv("PELMO_API_STAGING", defaults::kApiStaging);
  s.ApiProduction = FromEnv("PELMO_API_PRODUCTION", defaults::kApiProduction);
  s.FontlibApiTest = FromEnv("PELMO_FONTLIB_API_TEST", defaults::kFontlibApiTest);
  s.FontlibApiStaging = FromEnv("PELMO_FONTLIB_API_STAGING", defaults::kFontlibApiStaging);
  s.FontlibApiProduction = FromEnv("PELMO_FONTLIB_API_PRODUCTION", defaults::kFontlibApiProduction);
  s.ProxyUrl = FromEnv("PELMO_PROXY_URL", defaults::kProxyUrl);
  s.DeviceId = FromEnv("PELMO_DEVICE_ID", defaults::kDeviceId);
  s.ErrorDsn = FromEnv("PELMO_ERROR_DSN", defaults::kErrorDsn);
  s.ServerAddress = defaults::kServerAddress;
  s.PortalProbeUrl = FromEnv("PELMO_PORTAL_PROBE_URL", defaults::kPortalProbeUrl);
  s.PortalProbeAnswer = FromEnv("PELMO_PORTAL_PROBE_ANSWER", defaults::kPortalProbeAnswer);
  s.CaFile = FromEnv("SSL_CERT_FILE", "");
  s.SigningKey = Secret(FromEnv("PELMO_SIGNING_KEY", defaults::kSigningKey));
  s.LoginName = Secret(FromEnv("PELMO_LOGIN_NAME", defaults::kLoginName));
  s.LoginPassword = Secret(FromEnv("PELMO_LOGIN_PASSWORD", defaults::kLoginPassword));
  return s;
}

std::string HostPart(const std::string& hostport) {
  if (!hostport.empty() && hostport.front() == '[') {
    // For "[::1]:80" the bracket closes at index 4, so substr(1, 3) gives "::1". Without a closing
    // bracket the text comes back unchanged.
    auto close = hostport.find(']');
    return close == std::string::npos ? hostport : hostport.substr(1, close - 1);
  }
  auto first = hostport.find(':');
  if (first == std::string::npos) return hostport;
  if (hostport.find(':', first + 1) != std::string::npos) return hostport;  // bare IPv6
  return hostport.substr(0, first);
}

const Settings& CurrentSettings() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // returned reference stays valid until static objects are destroyed at exit.
  static const Settings settings = Settings::FromEnvironment();
  return settings;
}

}  // namespace pelmo
