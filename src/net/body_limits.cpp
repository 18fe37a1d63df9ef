#include "net/body_limits.hpp"

#include <fmt/format.h>

namespace pelmo::net {

std::string PageExcerpt(std::string_view body) {
  if (body.size() <= kShownPageBytes) return std::string(body);
  std::size_t end = kShownPageBytes;
  // Step back over continuation bytes (at most three) to the start of the
  // sequence that the cut would split.
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0U) == 0x80U; ++i) --end;
  return fmt::format("{} … [first {} of {} bytes shown]", body.substr(0, end), end, body.size());
}

}  // namespace pelmo::net
