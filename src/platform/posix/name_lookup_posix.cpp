// Name lookup through getaddrinfo.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/name_lookup.hpp"

namespace pelmo::platform {

// Returns the addresses as text in the resolver's order, IPv4 and IPv6 mixed, each text once.
Result<std::vector<std::string>> LookUpAddresses(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from repeating each address for stream, datagram and
  // raw sockets.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  if (rc != 0) return Error{::gai_strerror(rc)};
  // The list gets its owner only after success, since a failed lookup leaves nothing to free.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(raw, &::freeaddrinfo);
  std::vector<std::string> out;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = nullptr;
    if (a->ai_family == AF_INET) where = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) where = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    // Entries of other families leave `where` null and are skipped, as is an address that cannot
    // be printed.
    if (where == nullptr || ::inet_ntop(a->ai_family, where, text, sizeof text) == nullptr) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  return out;
}

std::string SocketErrorText(long code) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling `buffer`.
  const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(code);
}

// Expects an errno value, as SocketErrorText does. Codes other than these two, including
// unreachable networks, count as Other.
SocketFailure ClassifySocketError(long code) {
  if (code == ECONNREFUSED) return SocketFailure::Refused;
  if (code == ETIMEDOUT) return SocketFailure::TimedOut;
  return SocketFailure::Other;
}

}  // namespace pelmo::platform
