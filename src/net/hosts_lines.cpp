/*
 * Finds the lines of a hosts file that name at least one wanted host. The reader loads the text
 * and passes it to the matcher, which compares whole names without case and keeps file order. A
 * file that cannot be opened is an error, while no match gives an empty list.
 */
#include "net/hosts_lines.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/file_system.hpp"

namespace pelmo::net {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::vector<std::string> HostsLinesNaming(const std::string& hosts_file,
                                          const std::vector<std::string>& hosts) {
  std::vector<std::string> wanted;
  for (const auto& h : hosts) {
    if (!h.empty()) wanted.push_back(Lower(h));
  }
  std::vector<std::string> out;
  std::istringstream lines(hosts_file);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Without a '#', find returns npos and substr keeps the whole line. Only this copy is cut; the
    // returned line keeps its comment.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address, name;
    if (!(fields >> address)) continue;
    while (fields >> name) {
      if (std::find(wanted.begin(), wanted.end(), Lower(name)) != wanted.end()) {
        out.push_back(line);
        // One hit is enough: a line naming two wanted hosts is listed once.
        break;
      }
    }
  }
  return out;
}

Result<std::vector<std::string>> ReadHostsLinesNaming(const std::string& path,
                                                      const std::vector<std::string>& hosts) {
  platform::ClearFileError();
  const platform::FileHandle file = platform::OpenFile(path, "rb");
  if (!file) return Error{"open " + path + ": " + platform::FileErrorText()};
  std::string content(1U << 20, '\0');  // a hosts file is small; more than 1 MiB is not read
  // Shrinks the buffer to the bytes read, so no NUL padding reaches the matcher.
  content.resize(std::fread(content.data(), 1, content.size(), file.get()));
  return HostsLinesNaming(content, hosts);
}

}  // namespace pelmo::net
