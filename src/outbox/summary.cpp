/*
 * Builds a snapshot of the outbox from the folder listing, reading each kept file for its first
 * try and attempts, without claiming anything.
 */
#include "outbox/summary.hpp"

#include "base/read_file.hpp"
#include "outbox/folder.hpp"
#include "platform/file_system.hpp"

namespace pelmo::outbox {

Summary ListKept(const std::string& folder) {
  Summary s;
  for (const Entry& e : ListEntries(folder)) {
    if (e.kind != Entry::Kind::kReport && e.kind != Entry::Kind::kClaim) continue;
    KeptReport r;
    r.name = e.name;
    r.size = SizeIn(folder, e.name);
    r.claimed = e.kind == Entry::Kind::kClaim;
    // A file that is renamed meanwhile or fails Decode stays in the list and the count, but has no
    // first try and cannot set `oldest`.
    if (auto text = base::ReadWholeFile(PathOf(folder, e.name))) {
      if (auto report = Decode(text.value())) {
        r.first_try = report.value().first_try;
        r.attempts = report.value().attempts;
        if (!s.oldest || *r.first_try < *s.oldest) s.oldest = r.first_try;
      }
    }
    s.bytes += r.size;
    s.reports.push_back(std::move(r));
  }
  s.count = s.reports.size();
  for (const auto& f : platform::ListFolder(PathOf(folder, kAsideFolder))) {
    if (!f.is_folder) ++s.set_aside;
  }
  return s;
}

}  // namespace pelmo::outbox
