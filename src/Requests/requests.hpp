// PLACEHOLDER (owned by the backend work): the form POST transport.
#pragma once

namespace pelmo::Requests {

// Start-up step of the module: creates the transport's cookie jar.
void Start();

}  // namespace pelmo::Requests
