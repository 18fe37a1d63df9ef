// The findings of the diagnosis, each a pure function from the evidence to
// the verdicts it gives (none when its fault is not there). Every verdict
// names its hosts, the cause with its evidence and one fix, in both
// languages.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diagnosis/evidence.hpp"
#include "diagnosis/verdict.hpp"

namespace pelmo::diagnosis {

// Local clock minus the servers' clock in seconds (the median over every
// Date seen); nullopt when no server told its time.
std::optional<std::int64_t> ClockSkew(const Evidence& evidence);

// clock-ahead / clock-behind: the clock differs from the servers' by more
// than five minutes, or certificates fail on their dates while those dates
// fit the servers' time. Its hosts are the hosts whose certificate failures
// it explains.
std::vector<Verdict> FindClock(const Evidence& evidence);

// tls-inspection, tls-name-mismatch, and a certificate that is out of date
// by the servers' own time too (server-error). A certificate failure that a
// wrong clock explains gives none of them.
std::vector<Verdict> FindCertificates(const Evidence& evidence);

// port-blocked (the connection timed out after the name resolved) and
// connection-refused, for hosts reached directly.
std::vector<Verdict> FindConnections(const Evidence& evidence);

// server-error: every stage works and the server answers 5xx or an
// unexpected 4xx.
std::vector<Verdict> FindServerAnswers(const Evidence& evidence);

// backend-down: the report was not delivered while the product pages answer.
std::vector<Verdict> FindBackend(const Evidence& evidence);

// Every finding above, in that order.
std::vector<Verdict> FindHostFaults(const Evidence& evidence);

}  // namespace pelmo::diagnosis
