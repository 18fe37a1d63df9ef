#include "base/base.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace pelmo::base {
namespace {

std::optional<Dsn>& Client() {
  static std::optional<Dsn> client;
  return client;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What follows the host: an optional ":port", then "/", any path ending in
// "/" (on one line), and the project number up to the end.
bool ReadPortAndProject(std::string_view rest, Dsn& dsn) {
  std::string_view port;
  if (!rest.empty() && rest.front() == ':') {
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    port = rest.substr(1, slash - 1);
    if (!AllDigits(port)) return false;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return false;
  rest.remove_prefix(1);
  const auto last_slash = rest.rfind('/');
  const std::string_view project = last_slash == std::string_view::npos ? rest : rest.substr(last_slash + 1);
  if (!AllDigits(project)) return false;
  if (last_slash != std::string_view::npos &&
      rest.substr(0, last_slash).find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  dsn.port = port;
  dsn.project = project;
  return true;
}

}  // namespace

// scheme "://" key [":" secret] "@" host [":" port] "/" [path "/"] project,
// read by hand: this runs at every start, where building a std::regex is
// the costlier way.
Result<Dsn> ParseDsn(const std::string& text) {
  const Error invalid{"invalid DSN"};
  std::string_view s = text;
  Dsn dsn;
  for (std::string_view scheme : {"https", "http"}) {
    if (s.size() > scheme.size() + 3 && s.substr(0, scheme.size()) == scheme &&
        s.substr(scheme.size(), 3) == "://") {
      dsn.scheme = scheme;
      s.remove_prefix(scheme.size() + 3);
      break;
    }
  }
  if (dsn.scheme.empty()) return invalid;

  const auto key_end = s.find_first_of("@/:");
  if (key_end == 0 || key_end == std::string_view::npos) return invalid;
  dsn.public_key = s.substr(0, key_end);
  s.remove_prefix(key_end);
  if (s.front() == ':') {  // a secret, not kept
    const auto end = s.find_first_of("@/");
    if (end == std::string_view::npos) return invalid;
    s.remove_prefix(end);
  }
  if (s.front() != '@') return invalid;
  s.remove_prefix(1);

  // The host is a name up to ":" or "/", or else a bracketed address.
  const std::string_view name = s.substr(0, s.find_first_of("/:"));
  if (!name.empty() && ReadPortAndProject(s.substr(name.size()), dsn)) {
    dsn.host = name;
    return dsn;
  }
  if (!s.empty() && s.front() == '[') {
    const auto close = s.find(']', 1);
    if (close != std::string_view::npos && ReadPortAndProject(s.substr(close + 1), dsn)) {
      dsn.host = s.substr(0, close + 1);
      return dsn;
    }
  }
  return invalid;
}

Status InitErrorReporting(const std::string& dsn) {
  auto parsed = ParseDsn(dsn);
  if (!parsed) return parsed.error();
  Client() = parsed.value();
  return Ok{};
}

}  // namespace pelmo::base
