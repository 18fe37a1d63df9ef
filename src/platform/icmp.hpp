// The ICMP echo facility: ICMPv4 and ICMPv6 echo runs (raw sockets on POSIX,
// the ICMP helper API on Windows).
//
// One echo run sends a fixed burst of echo requests to one target and counts
// the genuine replies. The sending side and a receive thread work in
// parallel; both have finished when Run() returns.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::platform {

// The fixed parameters of an echo run.
struct EchoParams {
  int count = 5;                             // echo requests per run
  std::chrono::milliseconds interval{1000};  // spacing; the first leaves at once
  std::chrono::milliseconds limit{10000};    // overall limit from the start
  int ttl = 64;                              // time to live of requests
};

struct EchoStats {
  int sent = 0;
  int received = 0;    // distinct replies that belong to the run
  int duplicates = 0;  // further replies to an already answered sequence number
};

struct EchoOutcome {
  EchoStats stats;
  std::optional<Error> error;  // what ended the run early, if anything
};

// The facility as the probes see it; tests hand in fakes.
class IcmpEcho {
 public:
  virtual ~IcmpEcho() = default;
  // Resolves `host` (a name or a literal address) to one address, IPv4
  // preferred. An empty host fails with "addr cannot be empty".
  virtual Status Resolve(const std::string& host) = 0;
  // One echo run to `host`, resolving it first. Blocks for the whole run.
  virtual EchoOutcome Run(const std::string& host, const EchoParams& params) = 0;
};

// The real facility of this platform.
std::unique_ptr<IcmpEcho> MakeIcmpEcho();

// ---- Pieces shared by the platform implementations ----------------------

// A resolved target: the numeric address text and its family.
struct EchoTarget {
  std::string address;
  bool v6 = false;
};

// Resolves a name or literal (platform code; getaddrinfo on both systems).
Result<EchoTarget> ResolveEchoTarget(const std::string& host);

// An ICMP echo endpoint connected in spirit to one target: a raw socket on
// POSIX, the ICMP helper API on Windows (which needs no rights there).
class EchoSocket {
 public:
  virtual ~EchoSocket() = default;
  // Sends one ICMP message (header and data) to the target.
  virtual Status Send(const std::vector<std::uint8_t>& message) = 0;
  // Waits up to `wait` for one packet. nullopt when nothing came in time.
  // The bytes start at the ICMP header (an IPv4 header is stripped).
  virtual Result<std::optional<std::vector<std::uint8_t>>> Receive(std::chrono::milliseconds wait) = 0;
};

// Opens the endpoint for the target's family with the run's TTL; a request
// sent on it is not awaited past `params.limit` from the opening (platform
// code).
Result<std::unique_ptr<EchoSocket>> OpenEchoSocket(const EchoTarget& target, const EchoParams& params);

// The identity of one run: identifier and 16-byte tracker.
struct EchoIdentity {
  std::uint16_t id = 0;
  std::array<std::uint8_t, 16> tracker{};
};
EchoIdentity RandomEchoIdentity();

inline constexpr std::size_t kEchoHeaderSize = 8;
inline constexpr std::size_t kEchoDataSize = 24;

// An echo request: header, then 8 bytes of send time (ns since the epoch,
// big-endian) and the tracker. The ICMPv4 checksum is filled in; the ICMPv6
// one is left to the system, which computes it for raw ICMPv6 endpoints.
std::vector<std::uint8_t> BuildEchoRequest(bool v6, const EchoIdentity& who, std::uint16_t seq,
                                           std::int64_t send_time_ns);

// The ICMP message of a packet read from a raw ICMPv4 endpoint, which hands
// over the IP header first: the bytes after the header length the packet
// names. Empty when the packet is empty or that length passes its end.
std::vector<std::uint8_t> StripIpv4Header(std::vector<std::uint8_t> packet);

// The Internet checksum (RFC 1071).
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size);

// Counts replies for one run. Not thread-safe by itself; the run guards it.
class EchoCounter {
 public:
  EchoCounter(bool v6, EchoIdentity who) : v6_(v6), who_(who) {}
  void NoteSent() { ++stats_.sent; }
  // Looks at one packet; returns true when it was a new reply of this run.
  bool Offer(const std::vector<std::uint8_t>& packet);
  [[nodiscard]] const EchoStats& stats() const { return stats_; }

 private:
  bool v6_;
  EchoIdentity who_;
  EchoStats stats_;
  std::vector<bool> answered_;
};

// Carries out one echo run on an open endpoint.
EchoOutcome RunEcho(EchoSocket& socket, bool v6, const EchoParams& params, const EchoIdentity& who);

}  // namespace pelmo::platform
