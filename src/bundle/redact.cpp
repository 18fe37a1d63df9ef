#include "bundle/redact.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "net/query.hpp"

namespace pelmo::bundle {
namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool EqualsNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// The forms a secret value takes in what the tool writes or receives: as it
// is, in a form body, and inside a JSON string (with and without escaped
// non-ASCII, with and without escaped slashes).
std::vector<std::string> FormsOf(const SecretValues& secrets) {
  std::vector<std::string> forms;
  for (const auto& value : secrets.values) {
    if (value.empty()) continue;
    forms.push_back(value);
    forms.push_back(net::QueryEscape(value));
    try {
      for (const bool ascii : {false, true}) {
        const std::string quoted = nlohmann::json(value).dump(-1, ' ', ascii);
        std::string inner = quoted.substr(1, quoted.size() - 2);
        forms.push_back(inner);
        // Some encoders also escape the slash.
        for (std::size_t at = inner.find('/'); at != std::string::npos; at = inner.find('/', at + 2)) {
          inner.insert(at, 1, '\\');
        }
        forms.push_back(inner);
      }
    } catch (const nlohmann::json::exception&) {
      // Not UTF-8: it cannot sit inside the tool's JSON texts either.
    }
  }
  // Longest first, so a secret that holds another is hidden whole.
  std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

void MaskValues(std::string& text, const std::vector<std::string>& forms) {
  for (const auto& form : forms) {
    for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + kMask.size())) {
      text.replace(at, form.size(), kMask);
    }
  }
}

// scheme://user:password@host: everything between "://" and the last "@" of
// the authority.
void MaskUrlCredentials(std::string& text) {
  constexpr std::string_view kAuthorityEnd = "/?#\\ \t\r\n\"'<>";
  for (std::size_t sep = text.find("://"); sep != std::string::npos; sep = text.find("://", sep + 3)) {
    std::size_t scheme = sep;
    while (scheme > 0 && (IsAlnum(text[scheme - 1]) || text[scheme - 1] == '+' || text[scheme - 1] == '-' ||
                          text[scheme - 1] == '.')) {
      --scheme;
    }
    if (scheme == sep || std::isalpha(static_cast<unsigned char>(text[scheme])) == 0) continue;
    const std::size_t start = sep + 3;
    std::size_t end = text.find_first_of(kAuthorityEnd, start);
    if (end == std::string::npos) end = text.size();
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) continue;
    if (at == start + kMask.size() && text.compare(start, kMask.size(), kMask) == 0) continue;
    text.replace(start, at - start, kMask);
  }
}

// "Name: value" up to the end of the line, or "Name":"value" / Name='value'
// up to the closing quote.
void MaskHeaderValues(std::string& text) {
  constexpr std::array<std::string_view, 4> kNames = {"proxy-authorization", "authorization", "set-cookie",
                                                      "cookie"};
  for (const auto name : kNames) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (!EqualsNoCase(text, at, name)) continue;
      if (at > 0 && (IsAlnum(text[at - 1]) || text[at - 1] == '-' || text[at - 1] == '_')) continue;
      std::size_t i = at + name.size();
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i >= text.size() || (text[i] != ':' && text[i] != '=')) continue;
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      char quote = 0;
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) quote = text[i++];
      std::size_t end = i;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
        if (quote != 0 && text[end] == quote && text[end - 1] != '\\') break;
        ++end;
      }
      if (end == i || text.compare(i, end - i, kMask) == 0) continue;
      text.replace(i, end - i, kMask);
      at = i + kMask.size();
    }
  }
}

std::size_t IndentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

// A YAML line "password: value" (the key quoted or not, any case): the value
// becomes "***", and the lines indented deeper that continue it (a block or
// a multi-line scalar) go.
std::string MaskYamlPasswords(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t skip_deeper_than = std::string::npos;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    const std::size_t next = eol == std::string::npos ? text.size() : eol + 1;
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t indent = IndentOf(line);
    if (skip_deeper_than != std::string::npos) {
      if (indent == line.size() || indent > skip_deeper_than) {
        pos = next;
        continue;
      }
      skip_deeper_than = std::string::npos;
    }
    std::size_t i = indent;
    if (i < line.size() && line[i] == '-') {  // a list item's key
      ++i;
      while (i < line.size() && line[i] == ' ') ++i;
    }
    if (i < line.size() && (line[i] == '"' || line[i] == '\'')) ++i;
    constexpr std::string_view kKey = "password";
    if (EqualsNoCase(line, i, kKey)) {
      std::size_t j = i + kKey.size();
      if (j < line.size() && (line[j] == '"' || line[j] == '\'')) ++j;
      while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
      if (j < line.size() && line[j] == ':' &&
          (j + 1 == line.size() || line[j + 1] == ' ' || line[j + 1] == '\t')) {
        const std::string_view value = line.substr(j + 1);
        if (IndentOf(value) != value.size() && value.substr(IndentOf(value)) != "\"***\"") {
          out.append(line.substr(0, j + 1));
          out.append(" \"***\"");
          out.append(text, pos + line.size(), next - pos - line.size());  // the line end as it was
          skip_deeper_than = indent;
          pos = next;
          continue;
        }
        skip_deeper_than = indent;  // an empty value may go on in deeper lines
        out.append(line.substr(0, j + 1));
        out.append(text, pos + line.size(), next - pos - line.size());
        pos = next;
        continue;
      }
    }
    out.append(text, pos, next - pos);
    pos = next;
  }
  return out;
}

}  // namespace

Result<std::string> Redact(std::string_view text, const SecretValues& secrets) {
  try {
    const std::vector<std::string> forms = FormsOf(secrets);
    std::string out(text);
    MaskValues(out, forms);
    MaskUrlCredentials(out);
    MaskHeaderValues(out);
    out = MaskYamlPasswords(out);
    for (const auto& form : forms) {
      // A value that is part of the mask itself cannot be told from it.
      if (kMask.find(form) != std::string_view::npos) continue;
      if (out.find(form) != std::string::npos) return Error{"a secret value is still in the text"};
    }
    return out;
  } catch (const std::exception& e) {
    return Error{std::string("redaction failed: ") + e.what()};
  }
}

}  // namespace pelmo::bundle
