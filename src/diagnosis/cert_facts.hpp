// What a trace says about the certificate its TLS stage met.
#pragma once

#include <cstdint>
#include <string>

#include "net/trace.hpp"

namespace pelmo::diagnosis {

struct CertFacts {
  bool failed = false;       // the TLS stage failed on the certificate
  bool known_dates = false;  // its validity was read
  std::int64_t not_before = 0, not_after = 0;
  bool dates_fail_locally = false;  // out of date by the local clock (or the TLS library says so)
  bool name_fits = true;            // one of its names fits the host (true when unknown)
  bool names_known = false;

  [[nodiscard]] bool FitsAt(std::int64_t when) const { return when >= not_before && when <= not_after; }
};

CertFacts CertFactsOf(const net::HostTrace& trace);

// Whether the certificate name `pattern` ("a.example", "*.example") names
// `host`, as TLS clients match them.
bool NameMatches(const std::string& pattern, const std::string& host);

}  // namespace pelmo::diagnosis
