// The product backend stand-in of pelmo-lab ("clientError" and "login" under
// the six base URLs). pelmo-lab's main starts it after making its throwaway
// CA and server identity.
#pragma once

#include <memory>
#include <string>

namespace pelmo::lab {

// A server certificate and key (PEM) issued by the lab CA for 127.0.0.1,
// ::1 and localhost.
struct TlsIdentity {
  std::string cert_file;
  std::string key_file;
};

class BackendStandIn {
 public:
  virtual ~BackendStandIn() = default;
  virtual void Stop() = 0;
};

// Starts every backend server on its own thread and returns once all listen;
// nullptr when one cannot listen. `state_dir` is the lab's folder for files
// that tests read (received calls) and write (misbehaviour switches).
std::unique_ptr<BackendStandIn> StartBackend(const TlsIdentity& identity, const std::string& state_dir);

}  // namespace pelmo::lab
