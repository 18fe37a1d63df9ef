// The HTTP proxy stand-in of pelmo-lab: CONNECT tunnels and absolute-form
// requests, to loopback hosts only. Switches are read from the "proxy" key of
// <state_dir>/web-control.json on every request; the first line of every
// request is appended to <state_dir>/proxy-requests.log (see lab/README.md).
#pragma once

#include <memory>
#include <string>

namespace pelmo::lab {

class ProxyStandIn {
 public:
  virtual ~ProxyStandIn() = default;
  virtual void Stop() = 0;
  // The port really bound (a requested 0 becomes a free port).
  [[nodiscard]] virtual int Port() const = 0;
};

// Starts the proxy on 127.0.0.1:`port`; nullptr (and `why`) when it cannot
// listen.
std::unique_ptr<ProxyStandIn> StartProxy(const std::string& state_dir, int port, std::string& why);

}  // namespace pelmo::lab
