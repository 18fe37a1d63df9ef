#include "diagnosis/cert_facts.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace pelmo::diagnosis {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Says(const std::string& reason, std::initializer_list<std::string_view> words) {
  const std::string lower = Lower(reason);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

}  // namespace

bool NameMatches(const std::string& pattern, const std::string& host) {
  const std::string p = Lower(pattern), h = Lower(host);
  if (p == h) return true;
  // One wildcard, as the whole leftmost label: "*.example" names
  // "a.example", not "example" nor "a.b.example".
  if (p.size() > 2 && p[0] == '*' && p[1] == '.') {
    const std::size_t dot = h.find('.');
    return dot != std::string::npos && dot > 0 && h.substr(dot) == p.substr(1);
  }
  return false;
}

CertFacts CertFactsOf(const net::HostTrace& t) {
  CertFacts c;
  c.failed = t.https && t.tls.state == net::StageState::Failed && t.failure == net::FailureKind::Untrusted;
  c.known_dates = t.cert_not_before != 0 && t.cert_not_after != 0;
  c.not_before = t.cert_not_before;
  c.not_after = t.cert_not_after;
  const bool says_dates = Says(t.tls.reason, {"expired", "not yet valid", "not valid yet", "not_time_valid"});
  if (c.known_dates && t.local_time != 0) {
    c.dates_fail_locally = !c.FitsAt(t.local_time);
  } else {
    c.dates_fail_locally = says_dates;
  }
  c.names_known = !t.cert_names.empty();
  if (c.names_known) {
    c.name_fits = std::any_of(t.cert_names.begin(), t.cert_names.end(),
                              [&](const std::string& n) { return NameMatches(n, t.host); });
  } else {
    c.name_fits = !Says(t.tls.reason,
                        {"subject name", "does not match", "name mismatch", "cn_no_match", "wrong_principal",
                         "principal name is incorrect", "failed to match connection hostname"});
  }
  return c;
}

}  // namespace pelmo::diagnosis
