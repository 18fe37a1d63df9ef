// How a request reaches its server and how long it may take.
#pragma once

#include <chrono>
#include <string>

namespace pelmo::net {

struct Route {
  // Through the HTTP proxy at ProxyUrl; otherwise straight to the server.
  // Proxy settings of the environment are never taken on either route.
  bool IsProxy = false;
  std::string ProxyUrl;
  // Overall limit of one request: connecting, sending, redirects and the body.
  std::chrono::milliseconds TimeToOut = std::chrono::seconds(1000);
  // Trusted CA bundle replacing the system's when not empty.
  std::string CaFile;
};

}  // namespace pelmo::net
