// The network facilities of the main program, made once at start-up and kept
// for the life of the process: the ICMP echo facility, the GET probe's
// process-wide state (settings, empty parameter and header maps, cookie jar)
// and the default download client.
#pragma once

#include <memory>
#include <string>

#include "base/settings.hpp"
#include "common/any_value.hpp"
#include "net/curl_handles.hpp"
#include "net/download.hpp"
#include "net/route.hpp"
#include "platform/icmp.hpp"

namespace pelmo::net {

struct NetFacilities {
  // Raw ICMP echo; tests of the checks hand in a fake.
  std::unique_ptr<platform::IcmpEcho> icmp;

  // The GET probe's process-wide route: read on every call and, outside
  // tests, never written after start-up.
  Route route;
  AnyMap par;       // empty, never filled
  AnyMap headers;   // empty, never filled
  CookieJar JarOb;  // shared by every GET of the process

  // The default client of the installer download.
  DownloadClient download;
};

// The real facilities for `settings` (ProxyUrl and CaFile are taken from it).
std::unique_ptr<NetFacilities> MakeNetFacilities(const Settings& settings);

}  // namespace pelmo::net
