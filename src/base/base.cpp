#include "base/base.hpp"

#include <optional>
#include <regex>

namespace pelmo::base {
namespace {

std::optional<Dsn>& Client() {
  static std::optional<Dsn> client;
  return client;
}

}  // namespace

Result<Dsn> ParseDsn(const std::string& text) {
  static const std::regex form(R"(^(https?)://([^@/:]+)(?::[^@/]*)?@([^/:]+|\[[^\]]+\])(?::([0-9]+))?/(?:.*/)?([0-9]+)$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return Error{"invalid DSN"};
  return Dsn{m[1], m[2], m[3], m[4], m[5]};
}

Status InitErrorReporting(const std::string& dsn) {
  auto parsed = ParseDsn(dsn);
  if (!parsed) return parsed.error();
  Client() = parsed.value();
  return Ok{};
}

}  // namespace pelmo::base
