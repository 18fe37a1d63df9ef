// The transport's process-wide cookie jar (module-internal).
#pragma once

#include "Requests/curl_holder.hpp"

namespace pelmo::Requests {

// The jar shared by every Post of the process; made on first use when the
// start-up step has not run.
CookieJar& JarOb();

}  // namespace pelmo::Requests
