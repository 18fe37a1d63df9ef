// The support bundle: one zip that a user can send by any channel, with what
// support asks for (the card, the reports, the logs, the configuration, the
// system and network facts) and no secret in it.
//
//   <desktop folder>/support/pelmo-support-YYYYMMDD-HHMMSS.zip
//     pelmo-support-YYYYMMDD-HHMMSS/summary.txt     read first (Chinese and English)
//                                  /diagnosis.json  the verdicts and the facts they rest on
//                                  /record.json     the record the last report carried
//                                  /reports.json    every report of this process
//                                  /logs/...        the newest part of each log
//                                  /conf/...        config.yaml, email.yaml (password hidden)
//                                  /system.json     the system snapshot
//                                  /network.txt     adapters, proxies, hosts-file lines
//                                  /MANIFEST.json   sizes, digests, cuts, gaps, times
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundle/redact.hpp"
#include "bundle/report_history.hpp"
#include "common/result.hpp"
#include "diagnosis/verdict.hpp"
#include "net/trace.hpp"

namespace pelmo::platform {
class Registry;
}

namespace pelmo::bundle {

// The automatic check's result card, as the bundle shows it.
struct CardFacts {
  std::string title;
  std::string subtitle;
  std::vector<std::pair<std::string, std::string>> rows;  // item, status
};

// One log whose newest part goes into logs/.
struct LogSource {
  std::string entry;  // name under logs/, e.g. "tool/20261216.log"
  std::string path;   // UTF-8 path on disk
};

struct BundleSources {
  std::string desktop_folder;  // "<desktop>/Pelmo检测": support/ is made in it
  std::vector<LogSource> logs;
  std::string config_path;  // conf/config.yaml
  std::string email_path;   // conf/email.yaml
  CardFacts card;           // empty title: no automatic check in this run
  // The diagnosis of that check, most likely cause first; empty without a
  // check (then no diagnosis.json).
  std::vector<diagnosis::Verdict> verdicts;
  // Without verdicts (no check ran): makes them from the bundle's own
  // connection traces, once they are in; may be empty.
  std::function<std::vector<diagnosis::Verdict>(const std::vector<net::HostTrace>& traces)> diagnose;
  std::vector<ReportOutcome> reports;  // the reports of this process, oldest first
  // The system snapshot's JSON text, gathered anew; run under the time
  // limit of an outside fact and possibly past the bundle's return, so it
  // owns (or shares) all it uses.
  std::function<std::string()> system_snapshot;
  std::vector<std::string> product_hosts;  // host names the hosts file is searched for
  // The reports waiting in the outbox: a headline ("" when none wait) and a
  // line per report.
  std::string outbox_headline;
  std::vector<std::string> outbox_lines;
  // The product hosts whose connections are traced, each as its check
  // reaches it, and the CA bundle their certificates are checked against.
  std::vector<net::TraceTarget> trace_targets;
  std::string trace_ca_file;
  // Traces the check already made; a target among them is not traced again.
  std::vector<net::TracedTarget> traced;
  // The user's Internet settings; null skips them. Shared: the fact that
  // reads them may outlive the bundle's call when it runs past its limit.
  std::shared_ptr<platform::Registry> registry;
  SecretValues secrets;
  std::string version;      // the tool's version
  std::string build_kind;   // "lab" or "release"
  std::string system_name;  // the operating system's edition
  std::chrono::system_clock::time_point now;
};

struct BundleLimits {
  std::size_t per_log = 2u << 20;            // the newest part of each log
  std::size_t whole = 16u << 20;             // all entries together
  std::chrono::milliseconds per_fact{5000};  // each outside fact
  std::chrono::milliseconds traces{10000};   // the connection traces, all together
  std::chrono::milliseconds total{20000};    // the whole bundle
  std::size_t kept_bundles = 5;              // the newest bundles kept
};

// Writes the bundle and gives its path; the older bundles beyond the newest
// `kept_bundles` are deleted. A failure leaves no file under a bundle's name.
Result<std::string> WriteBundle(const BundleSources& sources, const BundleLimits& limits = {});

}  // namespace pelmo::bundle
