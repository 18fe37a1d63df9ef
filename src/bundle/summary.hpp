// summary.txt of the support bundle: what support reads first, in Chinese
// and English. The verdict, the report's fate and the network headline come
// in the first lines; the card and the reports in full follow.
#pragma once

#include <string>
#include <vector>

#include "bundle/bundle.hpp"
#include "bundle/report_history.hpp"

namespace pelmo::bundle {

// One report's fate in words: delivered, refused, or not delivered and why.
std::string ReportFate(const ReportOutcome& report);

std::string SummaryText(const BundleSources& sources, const std::vector<diagnosis::Verdict>& verdicts,
                        const std::vector<ReportOutcome>& reports,
                        const std::vector<std::string>& network_headline);

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string LocalTimeText(std::chrono::system_clock::time_point when);

}  // namespace pelmo::bundle
