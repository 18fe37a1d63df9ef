/*
 * Renders strings as YAML scalars and lays out key and value lines. YamlScalar asks
 * YamlNeedsQuotes whether a text can stand plain and escapes it if not; YamlLine then takes that
 * rendered value and folds it when it is long. Values must therefore be rendered before they reach
 * YamlLine, which does no quoting itself.
 */
#include "base/yaml_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

#include <fmt/format.h>

namespace pelmo::base {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
  // which bytes of UTF-8 text can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Texts that YAML 1.1 readers resolve to booleans or null.
bool IsReservedWord(std::string_view s) {
  static const std::array<std::string_view, 13> words = {"true", "false", "yes", "no",   "on",   "off",  "y",
                                                         "n",    "null",  "~",   ".inf", ".nan", "-.inf"};
  std::string l = Lower(s);
  return std::find(words.begin(), words.end(), l) != words.end() || l == "+.inf";
}

// Matches integers, floats and base-60 forms: "8000", "0x1F", "1_000", ".5" and "12:30" count as
// numbers, "1.2.3" does not.
bool LooksNumeric(std::string_view s) {
  static const std::regex number(
      R"(^[-+]?(0b[01_]+|0x[0-9a-fA-F_]+|0o?[0-7_]+|[0-9][0-9_]*(\.[0-9_]*)?([eE][-+]?[0-9]+)?|\.[0-9_]+([eE][-+]?[0-9]+)?|[1-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?)$)");
  return std::regex_match(s.begin(), s.end(), number);
}

// YAML reads "key: value" only when the key takes at most 1024 characters;
// readers count bytes, so a key longer than this is written explicitly.
constexpr std::size_t kLongestImplicitKey = 1000;

}  // namespace

bool YamlNeedsQuotes(std::string_view s) {
  // Must stay first, because front() and back() below need at least one character.
  if (s.empty()) return true;
  if (IsReservedWord(s) || LooksNumeric(s)) return true;
  // A reader strips blanks around a plain text.
  if (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return true;
  constexpr std::string_view always_first = ",[]{}#&*!|>'\"%@`";
  if (always_first.find(s.front()) != std::string_view::npos) return true;
  // "-", "?" and ":" start a plain text only when a non-blank follows.
  if ((s.front() == '-' || s.front() == '?' || s.front() == ':') && (s.size() == 1 || s[1] == ' ')) {
    return true;
  }
  // A final colon would turn the text into a map key.
  if (s.back() == ':') return true;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return true;
  if (s == "---" || s == "...") return true;
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    // The unsigned cast keeps UTF-8 bytes from 0x80 up out of this test; as negative chars they
    // would all force quotes.
    return u < 0x20 || u == 0x7F;
  });
}

std::string YamlScalar(std::string_view s) {
  if (!YamlNeedsQuotes(s)) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          // Two hex digits give, for example, \x07 for byte 7.
          out += fmt::format("\\x{:02X}", u);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string YamlLine(int indent, std::string_view key, std::string_view value) {
  std::string pad(static_cast<std::size_t>(indent), ' ');
  if (key.size() > kLongestImplicitKey) {
    // Past the implicit key's limit: "? key" then ": value", both at the indent.
    std::string out = pad;
    out += "? ";
    out += key;
    out += "\n";
    out += pad;
    out += ':';
    if (!value.empty()) {
      out += ' ';
      out += value;
    }
    return out + "\n";
  }
  std::string line = pad + std::string(key) + ":";
  if (value.empty()) return line + "\n";
  line += ' ';
  // A leading quote mark reliably means a quoted value, since YamlNeedsQuotes refuses plain texts
  // that begin with one.
  const bool plain = value.front() != '"';
  constexpr std::size_t width = 80;
  if (!plain || line.size() + value.size() <= width || value.find(' ') == std::string_view::npos) {
    return line + std::string(value) + "\n";
  }
  // Fold a long plain text at single spaces; each break reads back as one space.
  std::string cont = pad + "  ";
  std::string current = line;
  std::size_t pos = 0;
  bool first_word = true;
  std::string out;
  // Uses <= so that a value ending in a space still yields its last, empty word; after the final
  // word pos is size + 1 and the loop ends.
  while (pos <= value.size()) {
    std::size_t next = value.find(' ', pos);
    if (next == std::string_view::npos) next = value.size();
    std::string_view word = value.substr(pos, next - pos);
    // Breaks only at a single space, because a reader turns the break and the blanks around it
    // into one space. In "a  b" the middle word is empty and then current ends in a space, so
    // neither gap is broken. With 76 characters in current, a 3-letter word still fits (80) and a
    // 4-letter word moves down (81).
    if (!first_word && current.size() + 1 + word.size() > width && !word.empty() && current.back() != ' ') {
      out += current + "\n";
      // The deeper indent marks the line as a continuation of the value, not a new key.
      current = cont + std::string(word);
    } else {
      if (!first_word) current += ' ';
      current += word;
    }
    first_word = false;
    pos = next + 1;
  }
  return out + current + "\n";
}

}  // namespace pelmo::base
