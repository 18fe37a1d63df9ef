/*
 * Writes a check record as compact JSON and looks up single entries in it. ToJson hands each entry
 * to AppendRecordValue, which passes the values of a snapshot on to AppendSnapshotValue; all of
 * them append to one output string. Keys and texts go through JsonQuote, which relies on
 * Utf8Length to tell valid sequences from stray bytes.
 */
#include "app/check_record.hpp"

#include <fmt/format.h>

namespace pelmo::app {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1FU;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0FU;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07U;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid; this must come before the loop,
  // which reads the continuation bytes unchecked.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0U) != 0x80U) return 0;
    cp = (cp << 6U) | (b(i + k) & 0x3FU);
  }
  // The lead byte alone still admits E0 80 80 (value 0, overlong) and F4 90 80 80 (value
  // 0x110000), so the decoded value decides. Two-byte forms need no test, since C2 80 already
  // gives 0x80.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

void AppendSnapshotValue(std::string& out, const SnapshotValue& v) {
  struct Visitor {
    std::string& out;
    void operator()(const std::string& s) const { out += JsonQuote(s); }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(std::uint64_t u) const { out += std::to_string(u); }
    // An absent list becomes null, while a list without drives becomes [].
    void operator()(const std::optional<std::vector<diskusage>>& disks) const {
      if (!disks) {
        out += "null";
        return;
      }
      out += '[';
      for (std::size_t k = 0; k < disks->size(); ++k) {
        const auto& d = (*disks)[k];
        if (k != 0) out += ',';
        out += fmt::format(R"({{"path":{},"total":{},"free":{}}})", JsonQuote(d.Path), d.Total, d.Free);
      }
      out += ']';
    }
  };
  std::visit(Visitor{out}, v);
}

void AppendRecordValue(std::string& out, const RecordValue& v) {
  struct Visitor {
    std::string& out;
    void operator()(const std::string& s) const { out += JsonQuote(s); }
    void operator()(const std::vector<std::string>& list) const {
      out += '[';
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (k != 0) out += ',';
        out += JsonQuote(list[k]);
      }
      out += ']';
    }
    void operator()(const Snapshot& snap) const {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : snap) {  // std::map: ascending byte order
        if (!first) out += ',';
        first = false;
        out += JsonQuote(key);
        out += ':';
        AppendSnapshotValue(out, value);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, v);
}

}  // namespace

// An invalid byte yields one U+FFFD and the scan moves on by a single byte, so a good character
// right after it survives: C3 28 gives U+FFFD and then "(".
std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      out += "\ufffd";
      ++i;
      continue;
    }
    // A length of 3 guarantees that the two bytes read after i exist. U+2028 is E2 80 A8 and
    // U+2029 is E2 80 A9.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

// The pointer refers to the record's own entry, not a copy; null means the key is absent.
const RecordValue* CheckRecord::Find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

// Gives nothing both for a missing key and for an entry that holds a list or a snapshot.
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
    out += JsonQuote(key);
    out += ':';
    AppendRecordValue(out, value);
  }
  out += '}';
  return out;
}

}  // namespace pelmo::app
