#include "ApiRun/api_reply.hpp"

#include <limits>

#include <fmt/format.h>

#include "ApiRun/reply_json.hpp"
#include "Requests/requests.hpp"

namespace pelmo::ApiRun {
namespace {

std::optional<std::string> ReadText(const nlohmann::json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string())
    return fmt::format("cannot read {} {} as the text \"{}\"", v.type_name(), v.dump(), key);
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> ReadInteger(const nlohmann::json& v, std::string_view key, std::int64_t& out) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return std::nullopt;
  }
  return fmt::format("cannot read {} {} as the integer \"{}\"", v.type_name(), v.dump(), key);
}

// True when the arrays and objects of the JSON text `body` nest deeper than
// `limit`; brackets inside strings do not count. Linear, no recursion.
bool NestsDeeperThan(std::string_view body, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : body) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> ReadReply(std::string_view body, bool login, ApiReply& out) {
  if (body.size() >= Requests::kMaxReplyBody) {
    return fmt::format("reply body reaches the cap of {} bytes", Requests::kMaxReplyBody);
  }
  if (NestsDeeperThan(body, kMaxReplyDepth)) {
    return fmt::format("reply nests arrays and objects deeper than {} levels", kMaxReplyDepth);
  }
  const std::string text = RepairJsonStrings(body);
  try {
    const nlohmann::json doc = nlohmann::json::parse(text);
    if (doc.is_null()) return std::nullopt;  // "null" reads as an empty reply
    if (!doc.is_object()) return fmt::format("cannot read a JSON {} as the reply object", doc.type_name());
    // Members in document order, each into the field its key selects, so a
    // later key of the same name in another letter case wins.
    for (const auto& member : ObjectMembers(text)) {
      const std::string& key = member.key;
      std::optional<std::string> err;
      if (GoFoldEqual(key, "tag")) {
        err = ReadText(nlohmann::json::parse(member.value), "tag", out.Tag);
      } else if (GoFoldEqual(key, "errcode")) {
        err = ReadInteger(nlohmann::json::parse(member.value), "errcode", out.Errcode);
      } else if (GoFoldEqual(key, "message")) {
        err = ReadText(nlohmann::json::parse(member.value), "message", out.Message);
      } else if (GoFoldEqual(key, "veltra_data")) {
        out.VeltraData = nlohmann::json::parse(member.value);
        const nlohmann::json& value = out.VeltraData;
        if (login && !value.is_null()) {
          if (!value.is_object())
            return fmt::format("cannot read a JSON {} as \"veltra_data\"", value.type_name());
          for (const auto& inner : ObjectMembers(member.value)) {
            if (GoFoldEqual(inner.key, "token"))
              err = ReadText(nlohmann::json::parse(inner.value), "token", out.Token);
            if (err) return err;
          }
        }
      }
      if (err) return err;
    }
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace pelmo::ApiRun
