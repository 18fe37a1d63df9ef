#include "Requests/requests.hpp"

namespace pelmo::Requests {

void Start() {}

}  // namespace pelmo::Requests
