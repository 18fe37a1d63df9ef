// Name lookup through GetAddrInfoW.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

#include "platform/name_lookup.hpp"
#include "platform/windows/win_util.hpp"
#include "platform/windows/winsock_user.hpp"

namespace pelmo::platform {

Result<std::vector<std::string>> LookUpAddresses(const std::string& host) {
  // Declared first and so destroyed last: the address list below is freed while this user of
  // Winsock still exists.
  const win::WinsockUser winsock;
  if (!winsock.ok()) return Error{win::ErrorText(static_cast<DWORD>(winsock.error()))};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  // With one socket type named, the resolver does not repeat an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* raw = nullptr;
  const int rc = ::GetAddrInfoW(win::Widen(host).c_str(), nullptr, &hints, &raw);
  if (rc != 0) return Error{win::ErrorText(static_cast<DWORD>(rc))};
  // Owns the list on every return from here on; a failed lookup has already returned and leaves
  // nothing to free.
  const std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> list(raw, &::FreeAddrInfoW);
  std::vector<std::string> out;
  for (const ADDRINFOW* a = list.get(); a != nullptr; a = a->ai_next) {
    wchar_t text[INET6_ADDRSTRLEN] = {};
    const void* where = nullptr;
    if (a->ai_family == AF_INET) where = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) where = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    // An entry of another family leaves `where` null and is skipped, as is an address that cannot
    // be turned into text. If none remains, the result is an empty list, not an error.
    if (where == nullptr || ::InetNtopW(a->ai_family, where, text, std::size(text)) == nullptr) continue;
    std::string narrow = win::Narrow(text);
    // Drops repeats but keeps the resolver's order: A, B, A becomes A, B.
    if (std::find(out.begin(), out.end(), narrow) == out.end()) out.push_back(std::move(narrow));
  }
  return out;
}

std::string SocketErrorText(long code) { return win::ErrorText(static_cast<DWORD>(code)); }

SocketFailure ClassifySocketError(long code) {
  if (code == WSAECONNREFUSED) return SocketFailure::Refused;
  if (code == WSAETIMEDOUT) return SocketFailure::TimedOut;
  return SocketFailure::Other;
}

}  // namespace pelmo::platform
