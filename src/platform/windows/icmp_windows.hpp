// What the Windows echo endpoint lets its own tests reach: the function each
// IPv4 echo request calls.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers: the helper API's types, then its functions.
// clang-format off
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

namespace pelmo::platform::win {

// The ICMP helper API's IcmpSendEcho2, which every IPv4 echo request calls
// (blocking form). The platform test program puts a stand-in in its place to
// make requests end with statuses the machine it runs on cannot produce;
// nothing else changes it. Returns the call it replaces.
using IcmpSendEcho2Call = decltype(&::IcmpSendEcho2);
IcmpSendEcho2Call ReplaceIcmpSendEcho2(IcmpSendEcho2Call call);

}  // namespace pelmo::platform::win
