// The curl handle owners of the transport: the same RAII owners the network
// probes use.
#pragma once

#include "net/curl_handles.hpp"

namespace pelmo::Requests {

using net::CookieJar;
using net::CurlEasy;
using CurlHeaders = net::CurlSlist;

}  // namespace pelmo::Requests
