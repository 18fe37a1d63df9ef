// The transport's process-wide cookie jar (module-internal).
#pragma once

#include "net/curl_handles.hpp"

namespace pelmo::Requests {

// The jar shared by every Post of the process; made on first use when the
// start-up step has not run.
net::CookieJar& JarOb();

}  // namespace pelmo::Requests
