#include "platform/windows/adapter_list.hpp"

#include "platform/windows/win_util.hpp"

namespace pelmo::platform::win {

Result<AdapterList> ListAdapters(ULONG flags) {
  AdapterList list;
  ULONG size = 16 * 1024;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    list.buf_.assign(size, 0);
    rc = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.buf_.data()), &size);
  }
  if (rc == ERROR_NO_DATA) {
    list.buf_.clear();
    return list;
  }
  if (rc != ERROR_SUCCESS) return Error{"GetAdaptersAddresses: " + ErrorText(rc)};
  return list;
}

}  // namespace pelmo::platform::win
