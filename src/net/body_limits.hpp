// How much of an answer body the tool holds and how much of it it shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmo::net {

// The most an answer body may hold once decoded (a page or a backend reply):
// far above any real page or reply. A body that reaches it is cut there and
// its read fails, so a page that never ends or a small compressed "bomb"
// cannot grow memory without bound.
inline constexpr std::size_t kMaxBody = 8 * 1024 * 1024;

// How many bytes of a page go into the output label and the tool log.
inline constexpr std::size_t kShownPageBytes = 4096;

// `body` as the label and the tool log show it: whole up to kShownPageBytes;
// past that its first kShownPageBytes (never cutting a UTF-8 sequence in
// two) followed by " … [first N of M bytes shown]".
std::string PageExcerpt(std::string_view body);

}  // namespace pelmo::net
