#include "ApiRun/api_reply.hpp"

#include <limits>

#include <fmt/format.h>

#include "ApiRun/reply_json.hpp"
#include "Requests/requests.hpp"

namespace pelmo::ApiRun {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// The value of a member a field reads. A number past the range of a double
// cannot be converted for the field (Go saves that error and reads on): the
// error goes to `err`, and the value read is the member with such numbers
// as null.
nlohmann::json FieldValue(std::string_view text, std::string_view key, std::optional<std::string>& err) {
  const std::string readable = NumbersPastDoubleAsNull(text);
  if (readable != text) err = fmt::format("cannot read a number past the range of a double in \"{}\"", key);
  return nlohmann::json::parse(readable);
}

}  // namespace

std::optional<std::string> ReadReply(std::string_view body, bool login, ApiReply& out) {
  if (body.size() >= Requests::kMaxReplyBody) {
    return fmt::format("reply body reaches the cap of {} bytes", Requests::kMaxReplyBody);
  }
  if (NestsDeeperThan(body, kMaxReplyDepth)) {
    return fmt::format("reply nests arrays and objects deeper than {} levels", kMaxReplyDepth);
  }
  // A byte-order mark is no JSON whitespace: the backend's own client
  // refuses such a body before it reads any member, while the JSON library
  // would pass over it.
  if (body.starts_with(kByteOrderMark))
    return std::string("invalid character 'ï' looking for beginning of value");
  const std::string text = RepairJsonStrings(body);
  // A member of the wrong kind does not stop the reading: every member is
  // still read into its field, and the first such error is the reason given
  // at the end (the login's refusal line shows the message read after it).
  std::optional<std::string> first_error;
  const auto keep = [&first_error](std::optional<std::string> err) {
    if (err && !first_error) first_error = std::move(err);
  };
  try {
    // The syntax of the whole body, with numbers no field may read left
    // unconverted, as Go's scanner checks it before any member is read.
    const nlohmann::json doc = nlohmann::json::parse(NumbersPastDoubleAsNull(text));
    if (doc.is_null()) return std::nullopt;  // "null" reads as an empty reply
    if (!doc.is_object()) return fmt::format("cannot read a JSON {} as the reply object", doc.type_name());
    // Members in document order, each into the field its key selects, so a
    // later key of the same name in another letter case wins.
    for (const auto& member : ObjectMembers(text)) {
      const std::string& key = member.key;
      std::optional<std::string> past;  // a number the field cannot take
      if (GoFoldEqual(key, "tag")) {
        const nlohmann::json value = FieldValue(member.value, "tag", past);
        keep(past ? past : ReadText(value, "tag", out.Tag));
      } else if (GoFoldEqual(key, "errcode")) {
        const nlohmann::json value = FieldValue(member.value, "errcode", past);
        keep(past ? past : ReadInteger(value, "errcode", out.Errcode));
      } else if (GoFoldEqual(key, "message")) {
        const nlohmann::json value = FieldValue(member.value, "message", past);
        keep(past ? past : ReadText(value, "message", out.Message));
      } else if (GoFoldEqual(key, "veltra_data")) {
        out.VeltraData = FieldValue(member.value, "veltra_data", past);
        const nlohmann::json& value = out.VeltraData;
        // Into an empty interface every number is converted; the login's
        // record converts only its token.
        if (!login) keep(std::move(past));
        if (!login || value.is_null()) continue;
        if (!value.is_object()) {
          keep(fmt::format("cannot read a JSON {} as \"veltra_data\"", value.type_name()));
          continue;
        }
        for (const auto& inner : ObjectMembers(member.value)) {
          if (!GoFoldEqual(inner.key, "token")) continue;
          std::optional<std::string> inner_past;
          const nlohmann::json token = FieldValue(inner.value, "token", inner_past);
          keep(inner_past ? inner_past : ReadText(token, "token", out.Token));
        }
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
  return first_error;
}

}  // namespace pelmo::ApiRun
