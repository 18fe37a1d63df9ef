// The hosts-file lines that map a given host name.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::net {

// The lines of a hosts file's text that map one of `hosts` (any case),
// comments and blank lines left out.
std::vector<std::string> HostsLinesNaming(const std::string& hosts_file,
                                          const std::vector<std::string>& hosts);

// The same from the file at `path` (at most its first MiB is read).
Result<std::vector<std::string>> ReadHostsLinesNaming(const std::string& path,
                                                      const std::vector<std::string>& hosts);

}  // namespace pelmo::net
