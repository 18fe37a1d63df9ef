// The check report: uploads the check record to the production backend.
#pragma once

#include "app/services.hpp"

namespace pelmo::app {

// PLACEHOLDER until the backend work lands: sends nothing.
void CheckApi(const Services& env);

}  // namespace pelmo::app
