/*
 * Turns values into JSON text in two layouts: CompactJson writes an AnyValue with no whitespace,
 * IndentJson writes a parsed nlohmann value over several lines with tabs. Both walk nested maps
 * and lists by recursion and share NumberText for doubles and JsonString for strings and keys. The
 * compact walk returns a string per level, while the indented one appends to a single buffer
 * passed down. Nothing is kept between calls.
 */
#include "Requests/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace pelmo::Requests {
namespace {

// A number as a double, in the shortest digits that read back to the same
// value: plain decimals unless the magnitude is below 1e-6 or at least 1e21,
// then exponent form with a one-digit negative exponent kept short ("1e-7",
// "1.5e+21"). Plain form pads the shortest digits with zeros rather than
// printing the binary value's exact decimal expansion.
std::string NumberText(double d) {
  // JSON has no spelling for infinity or NaN, so they become null.
  if (!std::isfinite(d)) return "null";
  // Zero is handled apart because only the sign bit tells -0 from 0.
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly; at most 24
  // characters, so the buffer cannot run out.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  std::string sci(buf, end);
  const auto epos = sci.find('e');
  const int exp = std::atoi(sci.c_str() + epos + 1);
  const double a = std::fabs(d);
  if (a < 1e-6 || a >= 1e21) {
    const auto n = sci.size();
    // to_chars writes at least two exponent digits: "1e-07" loses its zero and becomes "1e-7",
    // while "1e-10" and "1.5e+21" stay as they are.
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') sci.erase(n - 2, 1);
    return sci;
  }
  std::string mantissa = sci.substr(0, epos);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out;
  const int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    // 0.00123 arrives as "1.23e-03": digits "123" and point -2, so two zeros follow "0." and the
    // result is "0.00123".
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1500 arrives as "1.5e+03": digits "15" and point 4, so two zeros are added.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 arrives as "1.25e+01": point 2 splits "125" into "12" and "5".
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

// Appends `v` at the current position; the caller has already indented the line, so `depth` only
// sets the indent of the members and of the closing bracket.
void AppendIndented(std::string& out, const nlohmann::json& v, int depth) {
  const auto indent = [&](int d) { out.append(static_cast<std::size_t>(d), '\t'); };
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : v.items()) {  // object_t is an ordered std::map
        if (!first) out += ",\n";
        first = false;
        indent(depth + 1);
        out += JsonString(key);
        out += ": ";
        AppendIndented(out, member, depth + 1);
      }
      out += '\n';
      indent(depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i != 0) out += ",\n";
        indent(depth + 1);
        AppendIndented(out, v[i], depth + 1);
      }
      out += '\n';
      indent(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      out += JsonString(v.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Integers go through double as well, so one beyond 2^53 may be rounded: 9007199254740993
      // prints as 9007199254740992.
      out += NumberText(v.get<double>());
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

std::string CompactJson(const AnyValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(const std::string& s) const { return JsonString(s); }
    // Unlike in the indented form, an integer is written exactly, with no detour through double.
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const { return NumberText(d); }
    std::string operator()(const AnyMap& m) const {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : m) {
        if (!first) out += ',';
        first = false;
        out += JsonString(k);
        out += ':';
        out += CompactJson(v);
      }
      return out + "}";
    }
    std::string operator()(const AnyList& l) const {
      std::string out = "[";
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i != 0) out += ',';
        out += CompactJson(l[i]);
      }
      return out + "]";
    }
  };
  // The visitor needs an overload for each alternative of the variant; a new one without a match
  // may fail to compile or convert silently to another type.
  return std::visit(Visitor{}, value.v);
}

std::string IndentJson(const nlohmann::json& value) {
  std::string out;
  AppendIndented(out, value, 0);
  return out;
}

}  // namespace pelmo::Requests
