// Reading a whole file into memory.
#pragma once

#include <string>

#include "common/result.hpp"

namespace pelmo::base {

// The file's bytes as they are; the error text names the path, like
// "open PATH: ..." or "read PATH: ...".
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace pelmo::base
