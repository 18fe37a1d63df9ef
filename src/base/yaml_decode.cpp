/*
 * Moves values from yaml-cpp nodes into plain fields and collects kind errors instead of stopping
 * at the first. Each reader looks up a key, returns quietly when it is absent or null, and
 * otherwise assigns the value or calls Mismatch. The errors pile up in one decoder, so callers
 * read all their fields and then check ok() and error() once.
 */
#include "base/yaml_decode.hpp"

#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace pelmo::base {
namespace {

std::string KindTag(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      return "a map";
    case YAML::NodeType::Sequence:
      return "a list";
    case YAML::NodeType::Null:
      return "null";
    default:
      // Reached by scalars, as the readers filter out undefined nodes before reporting; the text
      // is quoted as written.
      return "`" + node.Scalar() + "`";
  }
}

// IsDefined must come first: yaml-cpp throws when the type of a missing key's node is asked for.
bool AbsentOrNull(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

}  // namespace

void YamlDecoder::Mismatch(const YAML::Node& node, const char* type_name) {
  errors_.push_back(
      fmt::format("line {}: cannot read {} as {}", node.Mark().line + 1, KindTag(node), type_name));
}

std::string YamlDecoder::error() const {
  std::string out = "yaml: wrong kinds of values:";
  for (const auto& e : errors_) out += "\n  " + e;
  return out;
}

bool YamlDecoder::Root(const YAML::Node& root, const char* type_name) {
  // An empty document passes, so the caller has to deal with it before looking up keys.
  if (AbsentOrNull(root) || root.IsMap()) return true;
  Mismatch(root, type_name);
  return false;
}

void YamlDecoder::Text(const YAML::Node& map, const char* key, std::string& out) {
  YAML::Node n = map[key];
  if (AbsentOrNull(n)) return;
  if (!n.IsScalar()) return Mismatch(n, "a text");
  // Takes the scalar's text without converting it, so an unquoted 0800 arrives as "0800".
  out = n.Scalar();
}

void YamlDecoder::Bool(const YAML::Node& map, const char* key, bool& out) {
  YAML::Node n = map[key];
  if (AbsentOrNull(n)) return;
  // Decoded into a local so that out keeps its old value when decoding fails.
  bool value = false;
  if (!n.IsScalar() || !YAML::convert<bool>::decode(n, value)) return Mismatch(n, "a truth value");
  out = value;
}

void YamlDecoder::Int64(const YAML::Node& map, const char* key, std::int64_t& out) {
  YAML::Node n = map[key];
  if (AbsentOrNull(n)) return;
  long long value = 0;
  if (!n.IsScalar() || !YAML::convert<long long>::decode(n, value)) return Mismatch(n, "an integer");
  out = static_cast<std::int64_t>(value);
}

void YamlDecoder::TextList(const YAML::Node& map, const char* key, std::vector<std::string>& out) {
  YAML::Node n = map[key];
  if (AbsentOrNull(n)) return;
  if (!n.IsSequence()) return Mismatch(n, "a list of texts");
  for (const auto& item : n) {
    if (AbsentOrNull(item)) {
      // A null item becomes an empty string and keeps its place; an item of the wrong kind is
      // reported and dropped.
      out.emplace_back();
    } else if (item.IsScalar()) {
      out.push_back(item.Scalar());
    } else {
      Mismatch(item, "a text");
    }
  }
}

void YamlDecoder::TextMap(const YAML::Node& map, const char* key, std::map<std::string, std::string>& out) {
  YAML::Node n = map[key];
  if (AbsentOrNull(n)) return;
  if (!n.IsMap()) return Mismatch(n, "a map of texts");
  for (const auto& kv : n) {
    if (!kv.first.IsScalar()) {
      Mismatch(kv.first, "a text");
      continue;
    }
    if (AbsentOrNull(kv.second)) {
      out[kv.first.Scalar()] = "";
    } else if (kv.second.IsScalar()) {
      // Assigning through [] lets a later entry replace an earlier one with the same key.
      out[kv.first.Scalar()] = kv.second.Scalar();
    } else {
      Mismatch(kv.second, "a text");
    }
  }
}

YAML::Node YamlDecoder::Record(const YAML::Node& map, const char* key, const char* type_name) {
  YAML::Node n = map[key];
  // Returns a real null node, which callers can ask IsMap() without an exception.
  if (AbsentOrNull(n)) return YAML::Node(YAML::NodeType::Null);
  if (!n.IsMap()) {
    Mismatch(n, type_name);
    return YAML::Node(YAML::NodeType::Null);
  }
  return n;
}

}  // namespace pelmo::base
