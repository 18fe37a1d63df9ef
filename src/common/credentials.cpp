#include "common/credentials.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/process_env.hpp"

namespace pelmo {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSchemeChar(char c) { return IsAlnum(c) || c == '+' || c == '-' || c == '.'; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// `word` (lower case) at `at`, in any case.
bool MatchAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// The length of the first of `forms` found at `at`, or 0.
template <std::size_t N>
std::size_t FormAt(std::string_view text, std::size_t at, const std::array<std::string_view, N>& forms) {
  for (const auto form : forms) {
    if (MatchAt(text, at, form)) return form.size();
  }
  return 0;
}

constexpr std::array<std::string_view, 4> kSeparators = {"://", ":\\/\\/", "%3a%2f%2f", "%253a%252f%252f"};
constexpr std::array<std::string_view, 3> kAtSigns = {"@", "%40", "%2540"};
constexpr std::array<std::string_view, 3> kColons = {":", "%3a", "%253a"};
constexpr std::array<std::string_view, 2> kEncodedSlashes = {"%2f", "%252f"};

std::size_t SeparatorAt(std::string_view text, std::size_t at) {
  if (text[at] != ':' && text[at] != '%') return 0;
  return FormAt(text, at, kSeparators);
}

std::size_t AtSignAt(std::string_view text, std::size_t at) {
  if (text[at] != '@' && text[at] != '%') return 0;
  return FormAt(text, at, kAtSigns);
}

// Where an unquoted authority ends for certain.
bool EndsAuthority(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case '/':
    case '?':
    case '#':
    case '\\':
    case '"':
    case '\'':
    case '<':
    case '>':
      return true;
    case '%':
      return FormAt(text, at, kEncodedSlashes) != 0;
    default:
      return false;
  }
}

// What ends a word that may be an authority without a scheme, and may come
// right before one.
bool IsWordBoundary(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '"':
    case '\'':
    case '=':
    case ',':
    case ';':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '<':
    case '>':
      return true;
    default:
      return false;
  }
}

struct Authority {
  std::size_t at = kNone;        // the last "@" (in any form) before the host
  std::size_t host = kNone;      // where the host begins
  bool colon_before_at = false;  // the userinfo holds a ":" (in any form)
  std::size_t stop = 0;          // where the scan stopped
};

// Scans the authority that begins at `start`. `quote` is the quote the URL
// stands in (0: none); `word` is an authority without a scheme, which ends
// at a blank or a boundary. Each byte is looked at once.
Authority ScanAuthority(std::string_view text, std::size_t start, char quote, bool word) {
  Authority a;
  bool colon = false;
  bool port_only = false;  // all after the last ":" is digits (a port, so the authority ended)
  std::size_t j = start;
  while (j < text.size()) {
    const char c = text[j];
    if (c == '\n' || c == '\r' || SeparatorAt(text, j) != 0) break;
    if (quote != 0) {
      if (c == quote) break;
    } else {
      if (EndsAuthority(text, j)) break;
      if (word && IsWordBoundary(c)) break;
      if (c == ' ' || c == '\t') {
        // A blank ends the authority unless it can only be inside a
        // password: after "user:" and before any "@", not after a port.
        if (a.at != kNone || !colon || port_only) break;
      }
    }
    if (const std::size_t n = AtSignAt(text, j)) {
      a.at = j;
      a.host = j + n;
      a.colon_before_at = colon;
      port_only = false;
      j += n;
      continue;
    }
    if (const std::size_t n = (c == ':' || c == '%') ? FormAt(text, j, kColons) : 0) {
      colon = true;
      port_only = true;
      j += n;
      continue;
    }
    if (!IsDigit(c)) port_only = false;
    ++j;
  }
  a.stop = j;
  // The host begins with a letter, a digit or "[" (an IPv6 address).
  if (a.at != kNone && (a.host >= text.size() || !(IsAlnum(text[a.host]) || text[a.host] == '['))) {
    a.at = kNone;
  }
  return a;
}

std::string PercentDecoded(std::string_view text) {
  auto hex = [](char c) -> int {
    if (IsDigit(c)) return c - '0';
    const char l = Lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where a proxy value's userinfo begins: after its scheme, if any.
std::size_t UserinfoStart(std::string_view value) {
  const std::size_t sep = value.find("://");
  return sep == kNone ? 0 : sep + 3;
}

}  // namespace

std::string WithoutCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;        // text[copied, i) is still to be copied
  std::size_t scheme_floor = 0;  // a scheme is not looked for before this
  bool word_start = true;
  std::size_t i = 0;
  auto mask = [&](std::size_t from, std::size_t to) {
    if (to - from == kCredentialsMask.size() && text.substr(from, to - from) == kCredentialsMask) return;
    out.append(text.substr(copied, from - copied));
    out.append(kCredentialsMask);
    copied = to;
  };
  while (i < text.size()) {
    if (const std::size_t sep = SeparatorAt(text, i);
        sep != 0 && i > scheme_floor && IsSchemeChar(text[i - 1])) {
      std::size_t scheme = i;
      while (scheme > scheme_floor && IsSchemeChar(text[scheme - 1])) --scheme;
      const char before = scheme > 0 ? text[scheme - 1] : '\0';
      const char quote = (before == '"' || before == '\'') ? before : '\0';
      const std::size_t start = i + sep;
      const Authority a = ScanAuthority(text, start, quote, false);
      if (a.at != kNone && a.at > start) mask(start, a.at);
      i = scheme_floor = a.stop > start ? a.stop : start;
      word_start = false;
      continue;
    }
    if (word_start && !IsWordBoundary(text[i])) {
      const Authority a = ScanAuthority(text, i, '\0', true);
      if (a.at != kNone && a.at > i && a.colon_before_at) {
        mask(i, a.at);
        i = a.stop;
        word_start = false;
        continue;
      }
    }
    word_start = IsWordBoundary(text[i]);
    ++i;
  }
  out.append(text.substr(copied));
  return out;
}

std::string ProxyWithoutCredentials(std::string_view value) {
  const std::size_t start = UserinfoStart(value);
  const std::size_t at = value.rfind('@');
  if (at == kNone || at < start) return WithoutCredentials(value);
  std::string out(value.substr(0, start));
  out.append(kCredentialsMask);
  out.append(value.substr(at));
  return WithoutCredentials(out);
}

std::vector<std::string> ProxyCredentials(std::string_view value) {
  const std::size_t start = UserinfoStart(value);
  const std::size_t at = value.rfind('@');
  if (at == kNone || at < start) return {};
  const std::string_view userinfo = value.substr(start, at - start);
  const std::size_t colon = userinfo.find(':');
  std::vector<std::string> out;
  auto add = [&](std::string item) {
    if (!item.empty()) out.push_back(std::move(item));
  };
  if (colon == kNone) return out;  // a user without a password: nothing secret
  const std::string_view user = userinfo.substr(0, colon);
  const std::string_view password = userinfo.substr(colon + 1);
  add(std::string(password));
  add(PercentDecoded(password));
  add(std::string(userinfo));
  add(PercentDecoded(user) + ":" + PercentDecoded(password));
  return out;
}

std::vector<std::string> EnvironmentProxyCredentials() {
  std::vector<std::string> out;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (auto value = platform::GetEnv(name)) {
      for (auto& item : ProxyCredentials(*value)) out.push_back(std::move(item));
    }
  }
  return out;
}

std::string WithoutCredentials(std::string_view text, const std::vector<std::string>& values) {
  std::vector<std::string_view> sorted;
  for (const auto& v : values) {
    if (!v.empty()) sorted.emplace_back(v);
  }
  // Longest first, so a value that holds another is hidden whole.
  std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.size() > b.size(); });
  std::string masked(text);
  for (const auto value : sorted) {
    std::string next;
    next.reserve(masked.size());
    std::size_t from = 0;
    for (std::size_t at = masked.find(value); at != kNone; at = masked.find(value, from)) {
      next.append(masked, from, at - from);
      next.append(kCredentialsMask);
      from = at + value.size();
    }
    next.append(masked, from);
    masked = std::move(next);
  }
  return WithoutCredentials(masked);
}

}  // namespace pelmo
