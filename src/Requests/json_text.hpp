// JSON writing for backend calls: compact text of a parameter map and the
// tab-indented rewrite of a reply. Strings escape "<", ">", "&", U+2028 and
// U+2029 as \u003c, \u003e, \u0026, \u2028, \u2029; bytes that are not valid
// UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/any_value.hpp"
#include "common/json_string.hpp"

namespace pelmo::Requests {

// Compact JSON of a value: maps as objects in ascending key order, lists as
// arrays, texts as strings, integers and floating point as numbers, absent as
// null.
std::string CompactJson(const AnyValue& value);

// A parsed JSON value written out again: one tab per nesting level, each
// member on its own line, ": " after each key, keys in ascending order, no
// final line break. Every number is written as a double-precision value.
std::string IndentJson(const nlohmann::json& value);

}  // namespace pelmo::Requests
