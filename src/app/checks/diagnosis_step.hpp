// The diagnosis at the end of the automatic check: the evidence the check
// gathered, the verdicts, and where they show (under the card, the failed
// rows' tooltips, the tool log, the bundle).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/core/app_info.hpp"
#include "diagnosis/evidence.hpp"
#include "diagnosis/verdict.hpp"

namespace pelmo::app {

// The evidence of this check: the traces of its failed steps, every Date the
// answers carried since the check began, the local clock, the report sent
// after `reports_before` reports of this process, and whether a product
// page answered.
diagnosis::Evidence GatherEvidence(const Services& env, std::vector<net::HostTrace> traces,
                                   std::size_t reports_before, bool page_answered);

// One Info log line per verdict, the verdicts under the card (at most
// three), the failed rows' tooltips (`hints`: item, the trace's sentence),
// each led by the verdict of the row's host (`hosts`: item, host), and the
// verdicts kept for the bundle.
void ShowVerdicts(const AppInfo& info, const std::vector<diagnosis::Verdict>& verdicts,
                  const std::vector<std::pair<std::string, std::string>>& hints,
                  const std::vector<std::pair<std::string, std::string>>& hosts);

}  // namespace pelmo::app
