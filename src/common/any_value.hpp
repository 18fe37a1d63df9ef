// A parameter value of any kind (text, integer, boolean, floating point,
// nested map, list or absent), and its default text form. Used for the query
// and header maps of the GET probe and the parameter maps of backend calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace pelmo {

struct AnyValue;
using AnyMap = std::map<std::string, AnyValue>;  // keys in ascending byte order
using AnyList = std::vector<AnyValue>;

struct AnyValue {
  using Storage = std::variant<std::monostate, std::string, std::int64_t, bool, double, AnyMap, AnyList>;
  Storage v;

  AnyValue() = default;
  AnyValue(std::string s) : v(std::move(s)) {}
  AnyValue(const char* s) : v(std::string(s)) {}
  AnyValue(std::int64_t i) : v(i) {}
  AnyValue(int i) : v(static_cast<std::int64_t>(i)) {}
  AnyValue(bool b) : v(b) {}
  AnyValue(double d) : v(d) {}
  AnyValue(AnyMap m) : v(std::move(m)) {}
  AnyValue(AnyList l) : v(std::move(l)) {}

  bool operator==(const AnyValue& o) const { return v == o.v; }
};

// The default text form: a text unchanged; integers in decimal; "true"/"false";
// floating point in shortest round-trip digits, plain for decimal exponents
// -4..5 and otherwise as 1e+06; a map as "map[k:v k:v]" in key order; a list
// as "[a b]"; absent as "<nil>".
std::string DefaultText(const AnyValue& value);

}  // namespace pelmo
