// The outbox: check reports whose first try was not delivered, kept in
// <working folder>/outbox and sent again later, within firm bounds. Every
// outcome is one line on the tool log; nothing is shown to the user.
//
// Keep and Pass may run on different threads, and in different processes on
// the same folder: each change of the folder is one rename or removal (see
// folder.hpp), and a report is claimed by renaming it before it is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "log/logger.hpp"
#include "net/transfer_stop.hpp"
#include "outbox/report.hpp"

namespace pelmo::outbox {

// The outbox folder of a working folder: <working folder>/outbox ("outbox"
// in the current folder when the working folder is unknown).
std::string FolderOf(const std::string& working_folder);

struct Limits {
  std::size_t max_reports = 50;
  std::uintmax_t max_bytes = std::uintmax_t{5} * 1024 * 1024;  // all kept files together
  std::chrono::hours max_age{24 * 30};                         // counted from the first try
  std::chrono::seconds stale_claim{10 * 60};    // a claim left by a crash is retried after this
  std::chrono::milliseconds send_limit{15000};  // overall limit of one later send
};

struct Config {
  std::string folder;           // <working folder>/outbox
  std::string report_url;       // the only URL kept reports are sent to
  std::string ca_file;          // trusted CA bundle replacing the system's when not empty
  log::Loggers* log = nullptr;  // the tool log; null writes nothing
  Limits limits;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// What one pass did, for its callers and tests.
struct PassOutcome {
  int delivered = 0;       // status 200: left the outbox
  int refused = 0;         // another status that sending again cannot help: left the outbox
  int kept_again = 0;      // no reply or the backend in trouble: attempts + 1, kept
  int expired = 0;         // older than the age limit: dropped unsent
  int set_aside = 0;       // not a readable report: moved to aside/
  bool no_reply = false;   // ended at a report that again got no reply
  bool abandoned = false;  // ended by the stop; the report in flight is kept as it was
};

class Outbox {
 public:
  explicit Outbox(Config config);

  // Whether a first try that ended with HTTP `status` is kept: no reply (0),
  // 500-599, 408 and 429. A 200 never is, nor is any other refusal.
  static bool Keeps(std::int64_t status);

  // Keeps `report` as a new file, written whole or not at all. When it would
  // pass the count or size cap, the oldest kept reports are dropped first,
  // each with a line. Errors are logged, never returned.
  void Keep(const Report& report) const;

  // One pass over the kept reports, oldest first: drops the expired, moves
  // aside what cannot be read, sends the rest one at a time. Ends at the
  // first report that again gets no reply, or at once when `stop` is
  // stopped (the claim in flight is released unchanged).
  PassOutcome Pass(net::TransferStop& stop) const;

  [[nodiscard]] const Config& config() const { return config_; }

 private:
  // Sends one claimed report (claim `claim`, of `stem`); false ends the pass.
  bool SendClaimed(const std::string& stem, const std::string& claim, Clock::time_point now,
                   net::TransferStop& stop, PassOutcome& out) const;
  void SetAside(const std::string& name, const std::string& aside_name, const std::string& why,
                PassOutcome& out) const;
  void Info(std::string_view line) const;
  void Fail(std::string_view line) const;

  Config config_;
};

}  // namespace pelmo::outbox
