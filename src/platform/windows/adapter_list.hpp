// The adapter list of GetAdaptersAddresses, in a buffer grown until the
// list fits (it may grow between the size query and the read).
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "common/result.hpp"

namespace pelmo::platform::win {

// The buffer the list lives in; walk it from First(). Empty when the system
// has no adapter.
class AdapterList {
 public:
  [[nodiscard]] const IP_ADAPTER_ADDRESSES* First() const {
    return buf_.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf_.data());
  }

 private:
  friend Result<AdapterList> ListAdapters(ULONG flags);
  std::vector<unsigned char> buf_;
};

// GetAdaptersAddresses for IPv4 and IPv6 with `flags`.
Result<AdapterList> ListAdapters(ULONG flags);

}  // namespace pelmo::platform::win
