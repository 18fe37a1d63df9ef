#include <winsock2.h>

#include <string>

#include "platform/socket_poll.hpp"

namespace pelmo::platform {

Result<int> PollSockets(std::vector<PolledSocket>& sockets, std::chrono::milliseconds wait) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(sockets.size());
  for (const auto& s : sockets) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(s.handle);
    p.events = static_cast<SHORT>((s.want_read ? POLLRDNORM : 0) | (s.want_write ? POLLWRNORM : 0));
    fds.push_back(p);
  }
  if (fds.empty()) {
    ::Sleep(static_cast<DWORD>(wait.count()));
    return 0;
  }
  const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(wait.count()));
  if (ready == SOCKET_ERROR) return Error{"WSAPoll: error " + std::to_string(::WSAGetLastError())};
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    sockets[i].readable = (fds[i].revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0;
    sockets[i].writable = (fds[i].revents & POLLWRNORM) != 0;
  }
  return ready;
}

}  // namespace pelmo::platform
