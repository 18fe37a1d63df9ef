// Endpoints and secrets. Each setting has a built-in value chosen when the
// build is configured (cmake/Settings.cmake) and is overridden at run time by
// its environment variable. Secrets have no built-in value, except in a
// release build that was given them by its build environment.
#pragma once

#include <string>

namespace pelmo {

// A secret text. It has no stream or fmt support on purpose: the only way to
// the value is reveal(), so a secret cannot slip into a log line by accident.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  [[nodiscard]] const std::string& reveal() const { return value_; }
  [[nodiscard]] bool empty() const { return value_.empty(); }

 private:
  std::string value_;
};

struct Settings {
  std::string ContentHost;           // PELMO_CONTENT_HOST, host[:port]
  std::string ReferenceHost;         // PELMO_REFERENCE_HOST, host[:port]
  std::string IpWebAddress;          // PELMO_IP_WEB_ADDRESS, IPv4:port
  std::string ApiTest;               // PELMO_API_TEST
  std::string ApiStaging;            // PELMO_API_STAGING
  std::string ApiProduction;         // PELMO_API_PRODUCTION
  std::string FontlibApiTest;        // PELMO_FONTLIB_API_TEST
  std::string FontlibApiStaging;     // PELMO_FONTLIB_API_STAGING
  std::string FontlibApiProduction;  // PELMO_FONTLIB_API_PRODUCTION
  std::string ProxyUrl;              // PELMO_PROXY_URL
  std::string DeviceId;              // PELMO_DEVICE_ID, 16 lowercase hex digits
  std::string ErrorDsn;              // PELMO_ERROR_DSN
  std::string ServerAddress;         // written into config.yaml only
  std::string PortalProbeUrl;        // PELMO_PORTAL_PROBE_URL, plain http://
  std::string PortalProbeAnswer;     // PELMO_PORTAL_PROBE_ANSWER, "STATUS" or "STATUS BODY"
  std::string CaFile;                // SSL_CERT_FILE: replaces the trusted CA bundle when set
  Secret SigningKey;                 // PELMO_SIGNING_KEY
  Secret LoginName;                  // PELMO_LOGIN_NAME
  Secret LoginPassword;              // PELMO_LOGIN_PASSWORD

  // Built-in values overridden by the environment.
  static Settings FromEnvironment();
};

// The host part of host[:port], host or [v6]:port ("::1" stays "::1").
std::string HostPart(const std::string& hostport);

// The process-wide settings, read from the environment at first use.
const Settings& CurrentSettings();

}  // namespace pelmo
