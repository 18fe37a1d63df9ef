// What the Windows echo endpoint lets its own tests reach: the call that
// sends each echo request.
#pragma once

#include <windows.h>

#include <functional>

namespace pelmo::platform::win {

// Stands between an echo request and the ICMP helper API's blocking call
// (IcmpSendEcho2 or Icmp6SendEcho2, handed in as `send`): it returns what
// that call returns and leaves the last error as the call would. The
// platform test program puts one in place to make requests end with
// statuses the machine it runs on cannot produce; nothing else sets one, and
// without one every request makes the call itself. Returns the one it
// replaces (nullptr for none).
using EchoSendHook = DWORD (*)(const std::function<DWORD()>& send);
EchoSendHook ReplaceEchoSendHook(EchoSendHook hook);

}  // namespace pelmo::platform::win
