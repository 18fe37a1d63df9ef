// The process-wide check record: text key -> a text, a list of texts, or
// (under "system") the machine snapshot. Written by the check actions on the
// event task, read by the report as compact JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/diskusage.hpp"

namespace pelmo::app {

// A snapshot value: text, signed or unsigned integer, or the drive list
// (std::nullopt is written as null).
using SnapshotValue =
    std::variant<std::string, std::int64_t, std::uint64_t, std::optional<std::vector<diskusage>>>;
using Snapshot = std::map<std::string, SnapshotValue>;

using RecordValue = std::variant<std::string, std::vector<std::string>, Snapshot>;

class CheckRecord {
 public:
  // Replaces the key's earlier value; keys are never removed.
  void Set(const std::string& key, RecordValue value) { values_[key] = std::move(value); }
  // Empties the record (the start of each automatic check).
  void Reset() { values_.clear(); }
  [[nodiscard]] const RecordValue* Find(const std::string& key) const;
  // The text under `key`, or nullopt when absent or not a text.
  [[nodiscard]] std::optional<std::string> Text(const std::string& key) const;
  [[nodiscard]] bool Contains(const std::string& key) const { return values_.count(key) != 0; }
  [[nodiscard]] std::size_t size() const { return values_.size(); }

  // Compact JSON: keys in ascending byte order at every level, drive records
  // as {"path","total","free"}, "<" ">" "&" U+2028 U+2029 escaped as \u....,
  // invalid UTF-8 replaced by U+FFFD. An empty record gives "{}".
  [[nodiscard]] std::string ToJson() const;

 private:
  std::map<std::string, RecordValue> values_;
};

}  // namespace pelmo::app
