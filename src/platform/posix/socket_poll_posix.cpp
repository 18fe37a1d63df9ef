#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/socket_poll.hpp"

namespace pelmo::platform {

Result<int> PollSockets(std::vector<PolledSocket>& sockets, std::chrono::milliseconds wait) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  for (const auto& s : sockets) {
    pollfd p{};
    p.fd = static_cast<int>(s.handle);
    p.events = static_cast<short>((s.want_read ? POLLIN : 0) | (s.want_write ? POLLOUT : 0));
    fds.push_back(p);
  }
  int ready = 0;
  do {
    ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Error{std::string("poll: ") + std::strerror(errno)};
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    sockets[i].readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    sockets[i].writable = (fds[i].revents & POLLOUT) != 0;
  }
  return ready;
}

}  // namespace pelmo::platform
