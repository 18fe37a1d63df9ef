/*
 * Hands a download to the network facilities along with env.home; env.net must be set.
 */
#include "app/download.hpp"

#include "net/net_facilities.hpp"

namespace pelmo::app {

Result<std::string> downloadFile(const Services& env, const std::string& url, const std::string& filename) {
  return env.net->download.Download(url, env.home, filename);
}

}  // namespace pelmo::app
