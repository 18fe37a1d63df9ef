// The content server (HTTPS), the reference site (HTTPS) and the web server
// by address (HTTP) of pelmo-lab. Switches are read from
// <state_dir>/web-control.json on every request (see lab/README.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "backend.hpp"

namespace pelmo::lab {

struct WebPorts {
  std::string host = "127.0.0.1";
  int content = 48443;
  int reference = 48444;
  int ipweb = 48080;
};

class WebStandIns {
 public:
  virtual ~WebStandIns() = default;
  virtual void Stop() = 0;
  // The ports really bound (a requested 0 becomes a free port).
  [[nodiscard]] virtual WebPorts Bound() const = 0;
};

// Starts the three servers; nullptr (and `why`) when one cannot listen.
std::unique_ptr<WebStandIns> StartWebServers(const TlsIdentity& identity, const std::string& state_dir,
                                             const WebPorts& ports, std::uint64_t installer_size,
                                             std::string& why);

// Byte `i` of the generated installer.
inline unsigned char InstallerByte(std::uint64_t i) { return static_cast<unsigned char>(i % 251); }

}  // namespace pelmo::lab
