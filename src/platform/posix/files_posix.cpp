#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/posix/posix_facilities.hpp"

namespace pelmo::platform::posix {

std::string ErrnoText(int err) {
  char buf[256] = {};
  // GNU strerror_r returns the text (possibly not in buf).
  return ::strerror_r(err, buf, sizeof buf);
}

Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"open " + path + ": " + ErrnoText(errno)};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace pelmo::platform::posix
