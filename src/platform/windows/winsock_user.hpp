// Keeps Winsock initialised while an owner lives (WSAStartup is counted, so
// owners may overlap).
#pragma once

#include <winsock2.h>

namespace pelmo::platform::win {

class WinsockUser {
 public:
  WinsockUser() {
    WSADATA data{};
    // WSAStartup returns its error; WSAGetLastError is not usable before it
    // has succeeded.
    error_ = ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() {
    if (ok()) ::WSACleanup();
  }
  WinsockUser(const WinsockUser&) = delete;
  WinsockUser& operator=(const WinsockUser&) = delete;
  [[nodiscard]] bool ok() const { return error_ == 0; }
  [[nodiscard]] int error() const { return error_; }

 private:
  int error_ = WSANOTINITIALISED;
};

}  // namespace pelmo::platform::win
