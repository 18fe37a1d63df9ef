#include "bundle/bundle.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bundle/log_tail.hpp"
#include "bundle/network_text.hpp"
#include "bundle/report_history.hpp"
#include "bundle/summary.hpp"
#include "bundle/time_limit.hpp"
#include "bundle/zip_writer.hpp"
#include "diagnosis/conclude.hpp"
#include "platform/digest.hpp"
#include "platform/file_system.hpp"
#include "platform/local_time.hpp"

namespace pelmo::bundle {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::string_view kPrefix = "pelmo-support-";
constexpr std::size_t kMostConfig = 1u << 20;  // a configuration file larger than this is cut

// `folder`/`name` in the system's own form (backslashes on Windows, as the
// other paths the tool shows), so the path a user is shown is whole.
std::string Join(const std::string& folder, const std::string& name) {
  return platform::Utf8FromPath(
      (platform::PathFromUtf8(folder) / platform::PathFromUtf8(name)).lexically_normal().make_preferred());
}

long long MsSince(Clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

// One entry before redaction: its name under the top folder, its text, and a
// comment in both languages (the comment also marks the entry's name as UTF-8).
struct Entry {
  std::string name;
  std::string text;
  std::string comment;
};

struct Manifest {
  json entries = json::array();
  json cut = json::array();
  json missing = json::array();
  json took_ms = json::object();
};

// "pelmo-support-YYYYMMDD-HHMMSS", with "-2", "-3" ... when a bundle of that
// name is already there.
std::string FreshName(const std::string& folder, std::chrono::system_clock::time_point now) {
  const std::tm tm = platform::LocalTime(std::chrono::system_clock::to_time_t(now));
  const std::string base = fmt::format("{}{:04}{:02}{:02}-{:02}{:02}{:02}", kPrefix, tm.tm_year + 1900,
                                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::error_code ec;
  for (int n = 1;; ++n) {
    std::string name = n == 1 ? base : fmt::format("{}-{}", base, n);
    if (!std::filesystem::exists(platform::PathFromUtf8(Join(folder, name + ".zip")), ec)) return name;
  }
}

// A name this tool gives a bundle: "pelmo-support-YYYYMMDD-HHMMSS.zip", or
// with "-N" before ".zip" after a clash. A user's copy ("... (1).zip") or
// any other file is not.
bool IsBundleName(const std::string& name) {
  constexpr std::size_t kStamp = kPrefix.size() + 15;  // YYYYMMDD-HHMMSS
  constexpr std::string_view kZip = ".zip";
  if (name.size() < kStamp + kZip.size() || name.rfind(kPrefix, 0) != 0 ||
      name.compare(name.size() - kZip.size(), kZip.size(), kZip) != 0) {
    return false;
  }
  auto digits = [&](std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
  };
  const std::size_t stamp = kPrefix.size();
  if (!digits(stamp, stamp + 8) || name[stamp + 8] != '-' || !digits(stamp + 9, kStamp)) return false;
  const std::size_t end = name.size() - kZip.size();
  return end == kStamp || (name[kStamp] == '-' && digits(kStamp + 1, end));
}

// Deletes all but the newest `keep` bundles in `folder`, the one just
// written (`written`) always among those kept. Newest by modification time,
// not by name: a name tells the local time it was made at, and the clock or
// the time zone may have moved back since. One that cannot be deleted (open
// in another program) stays until the next bundle.
void KeepNewest(const std::string& folder, const std::string& written, std::size_t keep) {
  struct Made {
    std::string name;
    std::filesystem::file_time_type modified;
  };
  std::vector<Made> others;
  for (const auto& entry : platform::ListFolder(folder)) {
    if (entry.is_folder || entry.name == written || !IsBundleName(entry.name)) continue;
    std::error_code ec;
    const auto modified =
        std::filesystem::last_write_time(platform::PathFromUtf8(Join(folder, entry.name)), ec);
    if (ec) continue;
    others.push_back({entry.name, modified});
  }
  std::sort(others.begin(), others.end(), [](const Made& a, const Made& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
  });
  const std::size_t kept_others = keep > 0 ? keep - 1 : 0;
  for (std::size_t i = kept_others; i < others.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(platform::PathFromUtf8(Join(folder, others[i].name)), ec);
  }
}

Result<std::string> ReadSmallFile(const std::string& path) {
  platform::ClearFileError();
  platform::FileHandle file = platform::OpenFile(path, "rb");
  if (!file) return Error{"open " + path + ": " + platform::FileErrorText()};
  std::string content(kMostConfig, '\0');
  content.resize(std::fread(content.data(), 1, content.size(), file.get()));
  if (std::ferror(file.get()) != 0) return Error{"read " + path + ": " + platform::FileErrorText()};
  return content;
}

json ReportsJson(const std::vector<ReportOutcome>& reports) {
  json out = json::array();
  for (const auto& r : reports) {
    out.push_back({{"time", LocalTimeText(r.when)},
                   {"url", r.url},
                   {"status", r.status},
                   {"class", r.outcome},
                   {"reference_answered", r.reference_answered},
                   {"fate", ReportFate(r)},
                   {"reply", r.reply}});
  }
  return out;
}

// Text that may not be UTF-8 (a log cut anywhere, a reply) made safe for a
// JSON dump.
std::string Dumped(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The logs, newest part of each, fitted into what the bundle has room for:
// the logs later in the list give way first.
void AddLogs(const BundleSources& sources, const BundleLimits& limits, std::size_t room,
             std::vector<Entry>& entries, Manifest& manifest) {
  for (const auto& log : sources.logs) {
    const auto started = Clock::now();
    const std::size_t limit = std::min(limits.per_log, room);
    auto tail = ReadLogTail(log.path, limit);
    manifest.took_ms["logs/" + log.entry] = MsSince(started);
    if (!tail) {
      manifest.missing.push_back({{"what", "logs/" + log.entry}, {"why", tail.error().text}});
      continue;
    }
    if (tail.value().cut) {
      manifest.cut.push_back({{"entry", "logs/" + log.entry},
                              {"file_bytes", tail.value().file_size},
                              {"kept_bytes", tail.value().text.size()},
                              {"kept", "the newest entries"}});
    }
    room -= std::min(room, tail.value().text.size());
    entries.push_back({"logs/" + log.entry, std::move(tail).value().text, "日志 log"});
  }
}

}  // namespace

Result<std::string> WriteBundle(const BundleSources& sources, const BundleLimits& limits) {
  const auto started = Clock::now();
  const auto deadline = started + limits.total;
  // Each outside fact gets its own limit, and never more than what is left
  // of the whole bundle's.
  const std::function<std::chrono::milliseconds()> fact_limit = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(std::chrono::milliseconds(0), std::min(limits.per_fact, left));
  };

  const std::string folder = Join(sources.desktop_folder, "support");
  if (auto made = platform::MakeFolders(folder); !made) return made.error();
  const std::string name = FreshName(folder, sources.now);
  const std::string path = Join(folder, name + ".zip");

  Manifest manifest;
  std::vector<Entry> entries;

  auto phase = Clock::now();
  const NetworkReport network = GatherNetwork(sources, fact_limit, [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(std::chrono::milliseconds(0), std::min(limits.traces, left));
  }());
  manifest.took_ms["network.txt"] = MsSince(phase);
  for (const auto& [what, ms] : network.took_ms) manifest.took_ms["network: " + what] = ms;
  for (const auto& gap : network.gaps)
    manifest.missing.push_back({{"what", "network: " + gap.what}, {"why", gap.why}});

  // The check's verdicts, or those of the bundle's own traces.
  std::vector<diagnosis::Verdict> verdicts = sources.verdicts;
  if (verdicts.empty() && sources.diagnose) {
    phase = Clock::now();
    verdicts = sources.diagnose(network.traces);
    manifest.took_ms["diagnosis"] = MsSince(phase);
  }

  phase = Clock::now();
  if (sources.system_snapshot) {
    const std::chrono::milliseconds limit = fact_limit();
    auto snapshot = WithinLimit<std::string>(limit, sources.system_snapshot);
    if (snapshot) {
      entries.push_back({"system.json", *snapshot + "\n", "系统信息 system snapshot"});
    } else {
      manifest.missing.push_back(
          {{"what", "system.json"}, {"why", fmt::format("no answer within {} ms", limit.count())}});
    }
  }
  manifest.took_ms["system.json"] = MsSince(phase);

  const std::vector<ReportOutcome>& reports = sources.reports;
  entries.insert(entries.begin(),
                 Entry{"summary.txt", SummaryText(sources, verdicts, reports, network.headline),
                       "摘要 summary: read first"});
  if (!reports.empty()) {
    entries.push_back({"record.json", reports.back().record_json + "\n", "检测记录 check record"});
  } else {
    manifest.missing.push_back({{"what", "record.json"}, {"why", "no report was sent in this run"}});
  }
  if (!verdicts.empty())
    entries.insert(entries.begin() + 1,
                   Entry{"diagnosis.json", diagnosis::DiagnosisJson(verdicts), "诊断结论 diagnosis"});
  entries.push_back({"reports.json", Dumped(ReportsJson(reports)), "报告 reports"});
  entries.push_back({"network.txt", network.text, "网络 network"});

  for (const auto& [entry, file] : {std::pair{"conf/config.yaml", sources.config_path},
                                    std::pair{"conf/email.yaml", sources.email_path}}) {
    if (file.empty()) continue;
    auto content = ReadSmallFile(file);
    if (content) {
      entries.push_back({entry, std::move(content).value(), "配置 settings"});
    } else {
      manifest.missing.push_back({{"what", entry}, {"why", content.error().text}});
    }
  }

  std::size_t used = 0;
  for (const auto& e : entries) used += e.text.size();
  constexpr std::size_t kManifestRoom = 64u << 10;
  const std::size_t room = limits.whole > used + kManifestRoom ? limits.whole - used - kManifestRoom : 0;
  AddLogs(sources, limits, room, entries, manifest);

  // Every entry through the one redaction; one that cannot be cleaned stays
  // out of the zip.
  auto zip = ZipWriter::Create(path);
  if (!zip) return zip.error();
  for (auto& e : entries) {
    auto clean = Redact(e.text, sources.secrets);
    std::string().swap(e.text);  // only the clean copy is kept from here on
    if (!clean) {
      manifest.missing.push_back({{"what", e.name}, {"why", "left out: " + clean.error().text}});
      continue;
    }
    const auto digest = platform::Sha256(clean.value());
    manifest.entries.push_back({{"name", e.name},
                                {"size", clean.value().size()},
                                {"sha256", digest ? platform::HexOf(*digest) : std::string("?")}});
    if (auto added = zip.value()->Add(name + "/" + e.name, std::move(clean).value(), e.comment); !added) {
      return added.error();
    }
  }
  manifest.took_ms["total"] = MsSince(started);
  const json manifest_json = {{"bundle", name},
                              {"created", LocalTimeText(sources.now)},
                              {"version", sources.version},
                              {"build", sources.build_kind},
                              {"entries", manifest.entries},
                              {"cut", manifest.cut},
                              {"missing", manifest.missing},
                              {"took_ms", manifest.took_ms}};
  auto manifest_text = Redact(Dumped(manifest_json), sources.secrets);
  if (!manifest_text) return Error{"MANIFEST.json: " + manifest_text.error().text};
  if (auto added =
          zip.value()->Add(name + "/MANIFEST.json", std::move(manifest_text).value(), "清单 manifest");
      !added) {
    return added.error();
  }
  if (auto written = zip.value()->Commit(); !written) return Error{path + ": " + written.error().text};
  KeepNewest(folder, name + ".zip", limits.kept_bundles);
  return path;
}

}  // namespace pelmo::bundle
