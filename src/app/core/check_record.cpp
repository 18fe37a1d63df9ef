/*
 * Turns the check record into compact JSON and answers look-ups in it. ToJson walks the top-level
 * map and hands each value to AppendRecordValue, which in turn passes the entries of a nested
 * snapshot to AppendSnapshotValue. They all append to the one string that ToJson owns, and each
 * level writes its own commas and brackets.
 */
#include "app/core/check_record.hpp"

#include <fmt/format.h>

#include "common/json_string.hpp"

namespace pelmo::app {
namespace {

// std::visit picks the operator() for the type held, so a type added to SnapshotValue needs its
// own overload here.
void AppendSnapshotValue(std::string& out, const SnapshotValue& v) {
  struct Visitor {
    std::string& out;
    void operator()(const std::string& s) const { out += JsonString(s); }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(std::uint64_t u) const { out += std::to_string(u); }
    void operator()(const std::optional<std::vector<diskusage>>& disks) const {
      // An unset list and an empty one stay distinct in the JSON: null against [].
      if (!disks) {
        out += "null";
        return;
      }
      out += '[';
      for (std::size_t k = 0; k < disks->size(); ++k) {
        const auto& d = (*disks)[k];
        if (k != 0) out += ',';
        // Doubled braces are fmt's escape for literal ones. JsonString's result goes in without
        // further quotes, while the two sizes are written as bare numbers.
        out += fmt::format(R"({{"path":{},"total":{},"free":{}}})", JsonString(d.Path), d.Total, d.Free);
      }
      out += ']';
    }
  };
  std::visit(Visitor{out}, v);
}

void AppendRecordValue(std::string& out, const RecordValue& v) {
  struct Visitor {
    std::string& out;
    void operator()(const std::string& s) const { out += JsonString(s); }
    void operator()(const std::vector<std::string>& list) const {
      out += '[';
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (k != 0) out += ',';
        out += JsonString(list[k]);
      }
      out += ']';
    }
    void operator()(const Snapshot& snap) const {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : snap) {  // std::map: ascending byte order
        if (!first) out += ',';
        first = false;
        out += JsonString(key);
        out += ':';
        AppendSnapshotValue(out, value);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, v);
}

}  // namespace

// The pointer leads into the map: a later Set of the same key changes what it shows, and Reset
// leaves it dangling.
const RecordValue* CheckRecord::Find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

// Gives a copy, which stays valid whatever happens to the record afterwards.
std::optional<std::string> CheckRecord::Text(const std::string& key) const {
  const RecordValue* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return std::nullopt;
}

std::string CheckRecord::ToJson() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : values_) {
    if (!first) out += ',';
    first = false;
    out += JsonString(key);
    out += ':';
    AppendRecordValue(out, value);
  }
  out += '}';
  return out;
}

}  // namespace pelmo::app
