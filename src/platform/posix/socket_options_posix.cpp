#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/socket_options.hpp"

namespace pelmo::platform {

Status LimitSegmentSize(std::uint64_t socket, int bytes) {
  if (::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_MAXSEG, &bytes, sizeof bytes) != 0)
    return Error{std::string("setsockopt TCP_MAXSEG: ") + std::strerror(errno)};
  return Ok{};
}

}  // namespace pelmo::platform
