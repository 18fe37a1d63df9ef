// Two connection facts about one product endpoint, each within its own
// limit, straight to the server (no proxy), nothing sent beyond the TCP and
// TLS handshakes:
// - a TCP connect to one IPv6 and one IPv4 address of the host;
// - a TLS handshake, and when it stalls after the connect, the same
//   handshake announcing a small maximum segment size.
#pragma once

#include <chrono>
#include <string>

namespace pelmo::net {

struct ConnectOutcome {
  bool ok = false;
  std::string error;  // libcurl's words when it failed
};

// A TCP connect to `address` (IPv4 or IPv6 text) for `host`:`port`.
ConnectOutcome ConnectTo(const std::string& host, int port, const std::string& address,
                         std::chrono::milliseconds limit);

struct HandshakeOutcome {
  bool connected = false;  // the TCP connect was made (a connect of its own tells, after a timeout)
  bool stalled = false;    // connected, then no handshake answer within the limit
  bool passed = false;     // the handshake's answer came (a certificate the check does not trust counts)
  std::string error;
};

// The TLS handshake with `host`:`port` at `address`, announcing `segment`
// bytes as the maximum segment size when it is above 0. The certificate is
// checked as usual (against `ca_file` when not empty); an untrusted one
// still shows that the handshake's packets got through.
HandshakeOutcome Handshake(const std::string& host, int port, const std::string& address, int segment,
                           const std::string& ca_file, std::chrono::milliseconds limit);

}  // namespace pelmo::net
