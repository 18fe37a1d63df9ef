#include "ApiRun/reply_json.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

namespace pelmo::ApiRun {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool Continuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }

// The length of the well-formed UTF-8 sequence at `at` (lead byte >= 0x80),
// or 0 when the lead byte starts none (Unicode's table of well-formed byte
// sequences, which Go's utf8.DecodeRune follows).
std::size_t SequenceLength(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char lead = b(0);
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (at + len > s.size()) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (!Continuation(b(i))) return 0;
  }
  return len;
}

// The code unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<std::uint32_t> Escape4(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = s[i];
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * 16 + d;
  }
  return v;
}

// The end of the string literal that starts at `at` (its opening quote).
std::size_t StringEnd(std::string_view s, std::size_t at) {
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// The end of the JSON value that starts at `at`.
std::size_t ValueEnd(std::string_view s, std::size_t at) {
  if (at >= s.size()) return at;
  if (s[at] == '"') return StringEnd(s, at);
  if (s[at] == '{' || s[at] == '[') {
    std::size_t depth = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        i = StringEnd(s, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return s.size();
  }
  const std::size_t end = s.find_first_of(",}] \t\r\n", at);
  return end == std::string_view::npos ? s.size() : end;
}

std::size_t SkipSpace(std::string_view s, std::size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
  return at;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Whether the magnitude of the JSON number `token` is below 1, read from its
// digits and exponent alone (the exponent saturates, so any length works).
bool BelowOne(std::string_view token) {
  std::size_t i = token.starts_with('-') ? 1 : 0;
  std::int64_t order = 0;  // the power of ten of the first significant digit, plus one
  bool significant = false;
  for (; i < token.size() && Digit(token[i]); ++i) {
    if (token[i] != '0') significant = true;
    if (significant) ++order;
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && Digit(token[i]); ++i) {
      if (significant) continue;
      if (token[i] != '0') {
        significant = true;
      } else {
        --order;
      }
    }
  }
  if (!significant) return true;  // zero
  std::int64_t exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    const bool negative = i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    for (; i < token.size() && Digit(token[i]); ++i) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return order + exponent <= 0;
}

// The JSON number `token` as a double, as Go's strconv.ParseFloat reads it:
// the nearest double, a magnitude too small for one becoming a zero of the
// number's sign; nullopt past the largest double.
std::optional<double> NumberValue(std::string_view token) {
  double d = 0;
  const std::errc ec = std::from_chars(token.data(), token.data() + token.size(), d).ec;
  if (ec == std::errc()) return d;
  if (ec == std::errc::result_out_of_range && BelowOne(token)) return token.starts_with('-') ? -0.0 : 0.0;
  return std::nullopt;
}

// Whether `token` is a number by JSON's grammar:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool JsonNumber(std::string_view t) {
  std::size_t i = t.starts_with('-') ? 1 : 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && Digit(t[i])) ++i;
    return i - from;
  };
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// One generic value of `s` from `at` (a value's first byte), ending with `at`
// just past it. `s` is valid JSON.
nlohmann::json GenericAt(std::string_view s, std::size_t& at) {
  at = SkipSpace(s, at);
  if (at >= s.size()) return nullptr;
  const char c = s[at];
  if (c == '{' || c == '[') {
    const bool object = c == '{';
    nlohmann::json out = object ? nlohmann::json::object() : nlohmann::json::array();
    at = SkipSpace(s, at + 1);
    const char close = object ? '}' : ']';
    while (at < s.size() && s[at] != close) {
      if (object) {
        const std::size_t key_end = StringEnd(s, at);
        std::string key = nlohmann::json::parse(s.substr(at, key_end - at)).get<std::string>();
        at = SkipSpace(s, key_end);
        if (at < s.size() && s[at] == ':') ++at;
        out[std::move(key)] = GenericAt(s, at);  // a later equal key replaces the value
      } else {
        out.push_back(GenericAt(s, at));
      }
      at = SkipSpace(s, at);
      if (at < s.size() && s[at] == ',') at = SkipSpace(s, at + 1);
    }
    if (at < s.size()) ++at;  // the closing bracket
    return out;
  }
  const std::size_t end = ValueEnd(s, at);
  const std::string_view token = s.substr(at, end - at);
  at = end;
  if (c == '-' || Digit(c)) {
    const auto number = NumberValue(token);
    return number ? nlohmann::json(*number) : nlohmann::json(nullptr);
  }
  return nlohmann::json::parse(token);  // a string, true, false or null
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string RepairJsonStrings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (!in_string || c == '"') {
      in_string = in_string ? false : c == '"';
      out += c;
      continue;
    }
    if (c == '\\') {
      if (const auto unit = Escape4(text, i)) {
        if (*unit >= 0xD800 && *unit <= 0xDFFF) {
          const auto second = Escape4(text, i + 6);
          if (*unit < 0xDC00 && second && *second >= 0xDC00 && *second <= 0xDFFF) {
            out.append(text.substr(i, 12));  // a valid pair
            i += 11;
          } else {
            out += "\\ufffd";
            i += 5;
          }
          continue;
        }
        out.append(text.substr(i, 6));
        i += 5;
        continue;
      }
      out += c;  // any other escape goes as it is, with the character it escapes
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    if (u < 0x80) {
      out += c;
      continue;
    }
    const std::size_t len = SequenceLength(text, i);
    if (len == 0) {
      out += kReplacement;
      continue;
    }
    out.append(text.substr(i, len));
    i += len - 1;
  }
  return out;
}

std::string NumbersPastDoubleAsNull(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = StringEnd(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '-' || Digit(c)) {
      const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
      const std::string_view token =
          text.substr(i, end == std::string_view::npos ? text.size() - i : end - i);
      if (JsonNumber(token) && !NumberValue(token)) {
        out += "null";
      } else {
        out.append(token);
      }
      i += token.size();
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::vector<JsonMember> ObjectMembers(std::string_view object_text) {
  std::vector<JsonMember> members;
  std::size_t at = SkipSpace(object_text, 0);
  if (at >= object_text.size() || object_text[at] != '{') return members;
  at = SkipSpace(object_text, at + 1);
  while (at < object_text.size() && object_text[at] == '"') {
    const std::size_t key_end = StringEnd(object_text, at);
    JsonMember m;
    m.key = nlohmann::json::parse(object_text.substr(at, key_end - at)).get<std::string>();
    at = SkipSpace(object_text, key_end);
    if (at < object_text.size() && object_text[at] == ':') ++at;
    at = SkipSpace(object_text, at);
    const std::size_t value_end = ValueEnd(object_text, at);
    m.value = object_text.substr(at, value_end - at);
    members.push_back(std::move(m));
    at = SkipSpace(object_text, value_end);
    if (at < object_text.size() && object_text[at] == ',') at = SkipSpace(object_text, at + 1);
  }
  return members;
}

nlohmann::json GenericValue(std::string_view text) {
  std::size_t at = 0;
  return GenericAt(text, at);
}

bool GoFoldEqual(std::string_view key, std::string_view field) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < key.size(); ++i, ++j) {
    if (j >= field.size()) return false;
    const char want = Upper(field[j]);
    const auto u = static_cast<unsigned char>(key[i]);
    if (u < 0x80) {
      if (Upper(key[i]) != want) return false;
    } else if (key.substr(i, 2) == "\xC5\xBF") {  // U+017F, long s
      if (want != 'S') return false;
      i += 1;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A, Kelvin sign
      if (want != 'K') return false;
      i += 2;
    } else {
      return false;
    }
  }
  return j == field.size();
}

}  // namespace pelmo::ApiRun
