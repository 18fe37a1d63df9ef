#include "ApiRun/api_reply.hpp"

#include <limits>

#include <fmt/format.h>

#include "Requests/requests.hpp"

namespace pelmo::ApiRun {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> ReadText(const nlohmann::json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return fmt::format("cannot read {} {} as the text \"{}\"", v.type_name(), v.dump(), key);
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> ReadInteger(const nlohmann::json& v, std::string_view key, std::int64_t& out) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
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
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
  if (doc.is_null()) return std::nullopt;  // "null" reads as an empty reply
  if (!doc.is_object()) return fmt::format("cannot read a JSON {} as the reply object", doc.type_name());
  for (const auto& [key, value] : doc.items()) {
    std::optional<std::string> err;
    if (SameKey(key, "tag")) {
      err = ReadText(value, "tag", out.Tag);
    } else if (SameKey(key, "errcode")) {
      err = ReadInteger(value, "errcode", out.Errcode);
    } else if (SameKey(key, "message")) {
      err = ReadText(value, "message", out.Message);
    } else if (SameKey(key, "veltra_data")) {
      out.VeltraData = value;
      if (login && !value.is_null()) {
        if (!value.is_object()) return fmt::format("cannot read a JSON {} as \"veltra_data\"", value.type_name());
        for (const auto& [k2, v2] : value.items()) {
          if (SameKey(k2, "token")) err = ReadText(v2, "token", out.Token);
          if (err) return err;
        }
      }
    }
    if (err) return err;
  }
  return std::nullopt;
}

}  // namespace pelmo::ApiRun
