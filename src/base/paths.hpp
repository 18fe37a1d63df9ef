// The working folder and existence tests shared by the start-up code.
#pragma once

#include <string>

#include "common/result.hpp"

namespace pelmo::base {

// The process's current directory in absolute, cleaned form, with forward
// slashes kept as the system gives them. Empty when it cannot be determined.
std::string GetHome();

// True when anything exists at `fpath`. When nothing exists there and `isMk`
// is set, creates `fpath` as a folder with all missing parents (mode 0777)
// and still returns false; a failure of that creation is not reported. Any
// other failure of the existence test returns false and creates nothing.
bool PathExists(const std::string& fpath, bool isMk);

// Queries the entry itself (no link following). False only when the entry
// does not exist; any other failure (a denied access) counts as existing.
bool FileExist(const std::string& path);

// Creates `path` and its missing parents with `mode`; the error names the
// path ("mkdir PATH: ...").
Status MakeDirs(const std::string& path, unsigned mode);

}  // namespace pelmo::base
