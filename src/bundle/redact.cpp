#include "bundle/redact.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "common/credentials.hpp"

namespace pelmo::bundle {
namespace {

constexpr std::size_t kNone = std::string::npos;

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualsNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// Percent-encoding of every byte but letters, digits and "-_.~"; a blank
// as "+" (a form body) or "%20" (a URL), the hex digits in either case.
std::string PercentEncoded(std::string_view text, bool plus_for_blank, bool lower) {
  const char* hex = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(ch) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ' && plus_for_blank) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0f];
    }
  }
  return out;
}

std::string Base64(std::string_view text) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    for (const int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 0x3f];
  }
  if (i + 1 == text.size()) {
    const unsigned n = static_cast<unsigned char>(text[i]) << 16;
    out += kDigits[(n >> 18) & 0x3f];
    out += kDigits[(n >> 12) & 0x3f];
    out += "==";
  } else if (i + 2 == text.size()) {
    const unsigned n =
        (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
    for (const int shift : {18, 12, 6}) out += kDigits[(n >> shift) & 0x3f];
    out += '=';
  }
  return out;
}

}  // namespace

std::vector<std::string> FormsOf(std::string_view value) {
  std::vector<std::string> forms;
  if (value.empty()) return forms;
  forms.emplace_back(value);
  for (const bool plus : {true, false}) {
    for (const bool lower : {false, true}) {
      const std::string once = PercentEncoded(value, plus, lower);
      forms.push_back(once);
      forms.push_back(PercentEncoded(once, plus, lower));
    }
  }
  try {
    for (const bool ascii : {false, true}) {
      const std::string quoted = nlohmann::json(std::string(value)).dump(-1, ' ', ascii);
      std::string inner = quoted.substr(1, quoted.size() - 2);
      forms.push_back(inner);
      // Some encoders also escape the slash.
      std::string slashed;
      for (const char c : inner) {
        if (c == '/') slashed += '\\';
        slashed += c;
      }
      forms.push_back(slashed);
    }
  } catch (const nlohmann::json::exception&) {
    // Not UTF-8: it cannot sit inside the tool's JSON texts either.
  }
  forms.push_back(Base64(value));
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

namespace {

// Every form of every secret value, found in one pass over a text: the
// forms are grouped by their first byte, longest first in each group.
class FormTable {
 public:
  explicit FormTable(const SecretValues& secrets) {
    for (const auto& value : secrets.values) {
      for (auto& form : FormsOf(value))
        by_first_[static_cast<unsigned char>(form[0])].push_back(std::move(form));
    }
    for (auto& group : by_first_) {
      std::sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
      group.erase(std::unique(group.begin(), group.end()), group.end());
    }
  }

  // The length of the longest form at `at`, or 0.
  [[nodiscard]] std::size_t MatchAt(std::string_view text, std::size_t at) const {
    for (const auto& form : by_first_[static_cast<unsigned char>(text[at])]) {
      if (text.compare(at, form.size(), form) == 0) return form.size();
    }
    return 0;
  }

  [[nodiscard]] std::string Masked(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      if (const std::size_t n = MatchAt(text, i)) {
        out.append(kMask);
        i += n;
      } else {
        out += text[i++];
      }
    }
    return out;
  }

  // True when a form is in `text`, other than inside a mask it stands in
  // (a value that is part of the mask cannot be told from it).
  [[nodiscard]] bool FoundIn(std::string_view text) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      for (const auto& form : by_first_[static_cast<unsigned char>(text[i])]) {
        if (text.compare(i, form.size(), form) != 0) continue;
        if (kMask.find(form) != std::string_view::npos) continue;
        return true;
      }
    }
    return false;
  }

 private:
  std::array<std::vector<std::string>, 256> by_first_;
};

// Keys whose value is a secret, wherever they stand: a header line, a
// JSON member, a YAML key (block or flow), a form field.
constexpr std::array<std::string_view, 8> kSecretKeys = {
    "proxy-authorization", "authorization", "set-cookie", "cookie", "password", "passwd", "token", "secret"};

bool IsAuthorizationKey(std::string_view key) { return key.find("authorization") != std::string_view::npos; }

// An authorization scheme's name at `at` ("Basic dXNl...").
bool StartsAuthScheme(std::string_view text, std::size_t at) {
  for (const std::string_view scheme : {"basic ", "bearer ", "digest ", "ntlm ", "negotiate "}) {
    if (EqualsNoCase(text, at, scheme)) return true;
  }
  return false;
}

// The secret key at `at`, as a whole word, or empty.
std::string_view SecretKeyAt(std::string_view text, std::size_t at) {
  if (at > 0 && (IsAlnum(text[at - 1]) || text[at - 1] == '-' || text[at - 1] == '_')) return {};
  for (const auto key : kSecretKeys) {
    if (EqualsNoCase(text, at, key)) {
      const std::size_t end = at + key.size();
      if (end < text.size() && (IsAlnum(text[end]) || text[end] == '-' || text[end] == '_')) continue;
      return key;
    }
  }
  return {};
}

// "key: value" to the end of the line (in a YAML flow map or JSON, to the
// next "," "}" or "]"), "key=value" to the next "&" or blank, a quoted
// value to its closing quote (also an escaped quote in JSON inside JSON),
// "Proxy-Authorization Basic ..." without a colon to the end of the line.
// One pass; the text between keys is copied as it is.
std::string MaskKeyValues(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char first = Lower(text[at]);
    if (first != 'p' && first != 'a' && first != 's' && first != 'c' && first != 't') continue;
    const std::string_view key = SecretKeyAt(text, at);
    if (key.empty()) continue;
    // A flow map or JSON member when the key follows "{", "[" or ",".
    std::size_t before = at;
    while (before > 0 && (IsBlank(text[before - 1]) || text[before - 1] == '"' || text[before - 1] == '\'' ||
                          text[before - 1] == '\\')) {
      --before;
    }
    const bool member =
        before > 0 && (text[before - 1] == '{' || text[before - 1] == ',' || text[before - 1] == '[');
    std::size_t i = at + key.size();
    if (i < text.size() && text[i] == '\\') ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    char sep = 0;
    if (i < text.size() && (text[i] == ':' || text[i] == '=')) {
      sep = text[i++];
    } else if (!IsAuthorizationKey(key) || i == at + key.size() || !StartsAuthScheme(text, i)) {
      continue;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::string_view quote;
    if (i + 1 < text.size() && text[i] == '\\' && text[i + 1] == '"') {
      quote = "\\\"";
    } else if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      quote = text.substr(i, 1);
    }
    i += quote.size();
    std::size_t end = i;
    if (!quote.empty()) {
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
        if (text.compare(end, quote.size(), quote) == 0 && (quote.size() == 2 || text[end - 1] != '\\'))
          break;
        ++end;
      }
    } else {
      std::string_view stops = "\r\n";
      if (sep == '=') {
        stops = "&\r\n \t,;";
      } else if (member && sep == ':') {
        stops = ",}]\r\n";
      }
      end = text.find_first_of(stops, i);
      if (end == kNone) end = text.size();
      while (end > i && IsBlank(text[end - 1])) --end;
    }
    if (end == i || text.substr(i, end - i) == kMask) {
      at = end > at ? end - 1 : at;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out.append(kMask);
    copied = end;
    at = end > at ? end - 1 : at;
  }
  out.append(text.substr(copied));
  return out;
}

std::size_t IndentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && IsBlank(line[n])) ++n;
  return n;
}

// A YAML line "password: value" (also token, secret; the key quoted or
// not, any case): the value becomes "***", and the lines indented deeper
// that continue it (a block or a multi-line scalar) go.
std::string MaskYamlBlocks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t skip_deeper_than = kNone;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    const std::size_t next = eol == kNone ? text.size() : eol + 1;
    if (eol == kNone) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view ending = text.substr(pos + line.size(), next - pos - line.size());
    const std::size_t indent = IndentOf(line);
    if (skip_deeper_than != kNone) {
      if (indent == line.size() || indent > skip_deeper_than) {
        pos = next;
        continue;
      }
      skip_deeper_than = kNone;
    }
    std::size_t i = indent;
    if (i < line.size() && line[i] == '-') {  // a list item's key
      ++i;
      while (i < line.size() && line[i] == ' ') ++i;
    }
    if (i < line.size() && (line[i] == '"' || line[i] == '\'')) ++i;
    const std::string_view key = SecretKeyAt(line, i);
    if (key == "password" || key == "passwd" || key == "token" || key == "secret") {
      std::size_t j = i + key.size();
      if (j < line.size() && (line[j] == '"' || line[j] == '\'')) ++j;
      while (j < line.size() && IsBlank(line[j])) ++j;
      if (j < line.size() && line[j] == ':' && (j + 1 == line.size() || IsBlank(line[j + 1]))) {
        const std::string_view value = line.substr(j + 1);
        const std::string_view shown = value.substr(IndentOf(value));
        skip_deeper_than = indent;  // a value, or an empty one, may go on in deeper lines
        out.append(line.substr(0, j + 1));
        if (!shown.empty()) out.append(" \"***\"");
        out.append(ending);
        pos = next;
        continue;
      }
    }
    out.append(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

}  // namespace

Result<std::string> Redact(std::string_view text, const SecretValues& secrets) {
  try {
    const FormTable table(secrets);
    std::string out = table.Masked(text);
    out = WithoutCredentials(out);
    out = MaskYamlBlocks(out);
    out = MaskKeyValues(out);
    // Fail closed: no form of any secret value may be left, whichever rule
    // was meant to hide it.
    if (table.FoundIn(out)) return Error{"a secret value is still in the text"};
    return out;
  } catch (const std::exception& e) {
    return Error{std::string("redaction failed: ") + e.what()};
  }
}

}  // namespace pelmo::bundle
