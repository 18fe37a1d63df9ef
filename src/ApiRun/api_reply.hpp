// Reading of the backend's JSON replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelmo::ApiRun {

// The members of a reply the tool reads, matched as Go's encoding/json
// matches them: key names in any letter case, applied in document order (a
// later key of the same name wins), other keys ignored. Invalid UTF-8 in a
// string reads as U+FFFD instead of failing the reply.
struct ApiReply {
  std::string Tag;            // "tag"
  std::int64_t Errcode = 0;   // "errcode"; missing counts as 0
  std::string Message;        // "message"
  nlohmann::json VeltraData;  // "veltra_data", any value
  std::string Token;          // "veltra_data"."token" (login reading only)
};

// The deepest nesting of arrays and objects a reply may have. Real replies
// stay within a handful of levels; the cap keeps every later walk over the
// value (copying "veltra_data", re-indenting) within a small thread stack.
inline constexpr std::size_t kMaxReplyDepth = 256;

// Reads `body` as a reply object. With `login`, "veltra_data" must be an
// object whose "token" is a text (either may be missing). Returns the reason
// when the body is not a reply of that shape: not JSON (a leading byte-order
// mark included), not an object, an "errcode" that is not an integer, a
// "tag" or "message" that is not a text, a body that reaches the transport's
// cap (Requests::kMaxReplyBody) or nests deeper than kMaxReplyDepth. A member
// of the wrong kind does not stop the reading: the members after it still
// fill `out`, and the reason is that of the first such member.
std::optional<std::string> ReadReply(std::string_view body, bool login, ApiReply& out);

}  // namespace pelmo::ApiRun
