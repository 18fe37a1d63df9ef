// The outbox: check reports whose first try was not delivered, kept in
// <working folder>/outbox and sent again later, within firm bounds. Every
// outcome is one line on the tool log; nothing is shown to the user.
//
// Keep and Pass may run on different threads, and in different processes on
// the same folder: each change of the folder is one rename or removal (see
// folder.hpp), and a report is claimed by locking its file (a lock of the
// system, released when the handle closes, also by a crash) and renaming it
// before it is sent. A claim whose lock is free was left by a pass that
// ended without finishing it, and is taken like a kept report.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
  std::chrono::milliseconds send_limit{15000};                 // overall limit of one later send
  // A pass sends nothing after this much time (zero: no limit of its own);
  // the send in flight gets no more than what is left.
  std::chrono::milliseconds pass_limit{0};
  // A temporary file this old was left by a write cut short (a write in
  // progress is younger): it is made the report when whole, else set aside.
  std::chrono::seconds stale_write{10 * 60};
};

// The time limit of the pass a scripted run (--run, --auto) waits for before
// its first action.
inline constexpr std::chrono::seconds kScriptedPassLimit{60};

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
  int delivered = 0;         // status 200: left the outbox
  int refused = 0;           // another status that sending again cannot help: left the outbox
  int kept_again = 0;        // no reply or the backend in trouble: attempts + 1, kept
  int expired = 0;           // older than the age limit: dropped unsent
  int set_aside = 0;         // not a readable report: moved to aside/
  int recovered = 0;         // whole reports found in temporary files, kept again
  bool no_reply = false;     // ended at a report that again got no reply
  bool in_trouble = false;   // ended at a report the backend answered 5xx, 408 or 429
  bool out_of_time = false;  // ended by the pass's own time limit
  bool abandoned = false;    // ended by the stop; the report in flight is kept as it was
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
  // first report that again gets no reply or an answer of a backend in
  // trouble, when the pass's time limit is reached, or at once when `stop`
  // is stopped (the claim in flight is released unchanged).
  // `limit` replaces the pass's time limit of the configuration.
  PassOutcome Pass(net::TransferStop& stop) const { return Pass(stop, config_.limits.pass_limit); }
  PassOutcome Pass(net::TransferStop& stop, std::chrono::milliseconds limit) const;

  [[nodiscard]] const Config& config() const { return config_; }

 private:
  struct Claim;
  // Locks and claims the report or free claim `entry`; empty when another
  // pass holds it or it is gone.
  [[nodiscard]] std::optional<Claim> Take(const std::string& name, const std::string& stem) const;
  // Sends one claimed report within `limit`; false ends the pass.
  bool SendClaimed(Claim& claim, std::chrono::milliseconds limit, net::TransferStop& stop,
                   PassOutcome& out) const;
  // Removes a claimed file, once more when the first removal fails; each
  // failure is logged.
  bool RemoveClaim(const std::string& claim, const std::string& name) const;
  void RecoverTemp(const std::string& temp, const std::string& stem, PassOutcome& out) const;
  void SetAside(const std::string& name, const std::string& aside_name, const std::string& why,
                PassOutcome& out) const;
  void Info(std::string_view line) const;
  void Fail(std::string_view line) const;

  Config config_;
};

}  // namespace pelmo::outbox
