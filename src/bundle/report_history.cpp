/*
 * Keeps the process's report outcomes in the order added, under one mutex.
 */
#include "bundle/report_history.hpp"

namespace pelmo::bundle {

void ReportHistory::Add(ReportOutcome outcome) {
  if (outcome.reply.size() > kKeptReply) outcome.reply.resize(kKeptReply);
  const std::lock_guard lock(mutex_);
  reports_.push_back(std::move(outcome));
}

std::vector<ReportOutcome> ReportHistory::All() const {
  const std::lock_guard lock(mutex_);
  // The copy is made before the lock is released.
  return reports_;
}

ReportHistory& ProcessReports() {
  static ReportHistory reports;
  return reports;
}

}  // namespace pelmo::bundle
