#include "app/check_api.hpp"

namespace pelmo::app {

void CheckApi(const Services& /*env*/) {}

}  // namespace pelmo::app
