#include "net/connect_limit.hpp"

#include <charconv>
#include <string>

#include "platform/process_env.hpp"

namespace pelmo::net {

std::chrono::milliseconds ConnectLimit() {
  const auto text = platform::GetEnv("PELMO_CONNECT_TIMEOUT_MS");
  if (!text || text->empty()) return kDefaultConnectLimit;
  long long ms = 0;
  const char* end = text->data() + text->size();
  const auto [at, ec] = std::from_chars(text->data(), end, ms);
  if (ec != std::errc() || at != end || ms <= 0) return kDefaultConnectLimit;
  return std::chrono::milliseconds(ms);
}

}  // namespace pelmo::net
