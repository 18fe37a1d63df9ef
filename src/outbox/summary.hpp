// A read-only look at the outbox for the support bundle: how many reports
// wait, since when, and each one's first try, attempts and size. Changes
// nothing in the folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outbox/report.hpp"

namespace pelmo::outbox {

struct KeptReport {
  std::string name;                            // file name inside the outbox folder
  std::optional<Clock::time_point> first_try;  // empty when the file cannot be read
  int attempts = 0;                            // 0 when the file cannot be read
  std::uintmax_t size = 0;                     // bytes of the file
  bool claimed = false;                        // a pass is sending it (or crashed while it did)
};

struct Summary {
  std::size_t count = 0;                    // reports waiting, claimed ones included
  std::optional<Clock::time_point> oldest;  // the earliest first try among them
  std::uintmax_t bytes = 0;                 // their files together
  std::vector<KeptReport> reports;          // oldest first
  std::size_t set_aside = 0;                // files moved to aside/
};

// The outbox in `folder` (outbox::FolderOf(working folder)); empty when it
// is missing.
Summary ListKept(const std::string& folder);

}  // namespace pelmo::outbox
