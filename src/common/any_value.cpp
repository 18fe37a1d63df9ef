#include "common/any_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelmo {
namespace {

// Shortest round-trip digits in the "%g"-like form with exponent switch at
// 1e-4 and 1e21 replaced by the -4..5 window of the default text form.
std::string FloatText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  // Shortest scientific form gives the digits and the exponent.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  std::string sci(buf, end);
  auto epos = sci.find('e');
  int exp = std::atoi(sci.c_str() + epos + 1);
  if (exp >= -4 && exp <= 5) {
    auto [e2, ec2] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    (void)ec2;
    return {buf, e2};
  }
  std::string mant = sci.substr(0, epos);
  char expbuf[16];
  std::snprintf(expbuf, sizeof expbuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
  return mant + expbuf;
}

}  // namespace

std::string DefaultText(const AnyValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const { return FloatText(d); }
    std::string operator()(const AnyMap& m) const {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, val] : m) {
        if (!first) out += ' ';
        first = false;
        out += k + ":" + DefaultText(val);
      }
      return out + "]";
    }
    std::string operator()(const AnyList& l) const {
      std::string out = "[";
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i != 0) out += ' ';
        out += DefaultText(l[i]);
      }
      return out + "]";
    }
  };
  return std::visit(Visitor{}, value.v);
}

}  // namespace pelmo
