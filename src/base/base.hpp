// The error-reporting client. It is initialised once with its DSN and then
// kept; nothing in the tool submits an event through it.
#pragma once

#include <string>

#include "common/result.hpp"

namespace pelmo::base {

// scheme://publickey@host[:port]/project
struct Dsn {
  std::string scheme;
  std::string public_key;
  std::string host;
  std::string port;
  std::string project;
};

Result<Dsn> ParseDsn(const std::string& text);

// The start-up step of the module: parses and keeps the DSN. The outcome is
// not looked at by the caller; start-up goes on in any case.
Status InitErrorReporting(const std::string& dsn);

}  // namespace pelmo::base
