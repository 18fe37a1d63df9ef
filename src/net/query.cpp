/*
 * Decodes and encodes URL queries and checks and normalises header names. ReencodeQuery ties the
 * query half together: it cuts the URL apart, lets ParseQueryInto decode the old pairs into a map,
 * adds the caller's values and has EncodeQuery write the map out. Keys therefore come back sorted,
 * whatever order the URL had. The functions keep no state between calls.
 */
#include "net/query.hpp"

#include <optional>

namespace pelmo::net {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> QueryUnescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must exist: "%4" stops here (0 + 2 >= 2), while "%41" passes and gives 4 *
      // 16 + 1 = 65, "A".
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool TokenChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string QueryEscape(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, so that bytes from 0x80 up index kHex correctly: 0xE9 gives 14 and 9, hence "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

void ParseQueryInto(const std::string& raw, QueryValues& out) {
  std::size_t pos = 0;
  // An empty query or a trailing "&" yields one last empty pair, skipped below; the pass that
  // finds no "&" sets pos past the end and stops the loop.
  while (pos <= raw.size()) {
    std::size_t amp = raw.find('&', pos);
    if (amp == std::string::npos) amp = raw.size();
    const std::string pair = raw.substr(pos, amp - pos);
    pos = amp + 1;
    // A ";" discards the whole pair: "a=1;b=2&c=3" adds only c.
    if (pair.empty() || pair.find(';') != std::string::npos) continue;
    // Only the first "=" splits, so "a=b=c" is key "a" with value "b=c". Without one, substr(0,
    // npos) takes the whole pair as the key.
    const auto eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string::npos ? std::string() : pair.substr(eq + 1));
    if (!key || !value) continue;
    out[*key].push_back(*value);
  }
}

std::string EncodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    const std::string k = QueryEscape(key);
    for (const auto& v : list) {
      // Every pair written holds at least its "=", so a non-empty `out` means that a separator is
      // due.
      if (!out.empty()) out += '&';
      out += k;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

std::string ReencodeQuery(const std::string& url, const AnyMap& par) {
  std::string rest = url;
  std::string fragment;
  // The fragment goes first, since a "?" after "#" belongs to it and must not start a query.
  if (const auto hash = rest.find('#'); hash != std::string::npos) {
    fragment = rest.substr(hash);
    rest.resize(hash);
  }
  std::string raw_query;
  if (const auto q = rest.find('?'); q != std::string::npos) {
    raw_query = rest.substr(q + 1);
    rest.resize(q);
  }
  QueryValues values;
  ParseQueryInto(raw_query, values);
  // Appends and never replaces: "?a=1" with a = 2 in `par` ends as "a=1&a=2".
  for (const auto& [key, value] : par) values[key].push_back(DefaultText(value));
  const std::string encoded = EncodeQuery(values);
  return rest + (encoded.empty() ? "" : "?" + encoded) + fragment;
}

bool ValidHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!TokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Tells the next letter its case: "x-REQ" becomes "X-Req".
    upper = c == '-';
  }
  return out;
}

}  // namespace pelmo::net
