#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/socket_options.hpp"

// The option's documented value (IPPROTO_TCP level); mingw-w64's headers
// lack it. Systems that only let it be read refuse the set, and the caller
// hears so.
#ifndef TCP_MAXSEG
#define TCP_MAXSEG 4
#endif

namespace pelmo::platform {

Status LimitSegmentSize(std::uint64_t socket, int bytes) {
  const DWORD value = static_cast<DWORD>(bytes);
  if (::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_MAXSEG,
                   reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return Error{"setsockopt TCP_MAXSEG: error " + std::to_string(::WSAGetLastError())};
  return Ok{};
}

}  // namespace pelmo::platform
