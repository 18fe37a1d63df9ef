#include "app/checks/diagnosis_step.hpp"

#include <algorithm>

#include "app/checks/check_api.hpp"
#include "bundle/report_history.hpp"
#include "diagnosis/conclude.hpp"
#include "net/server_dates.hpp"

namespace pelmo::app {

diagnosis::Evidence GatherEvidence(const Services& env, std::vector<net::HostTrace> traces,
                                   std::size_t reports_before, bool page_answered) {
  diagnosis::Evidence e;
  e.traces = std::move(traces);
  e.server_dates = net::ServerDates();
  e.now = net::LocalSeconds();
  const auto reports = bundle::ProcessReports().All();
  if (reports.size() > reports_before) {
    const bundle::ReportOutcome& last = reports.back();
    e.report.sent = true;
    e.report.delivered = last.status == 200;
    e.report.status = static_cast<int>(last.status);
    e.report.host = net::HostOfUrl(last.url.empty() ? ReportUrl(env.settings) : last.url);
  }
  e.pages_answer = page_answered;
  return e;
}

void ShowVerdicts(const AppInfo& info, const std::vector<diagnosis::Verdict>& verdicts,
                  const std::vector<std::pair<std::string, std::string>>& hints,
                  const std::vector<std::pair<std::string, std::string>>& hosts) {
  const Services& env = *info.Env;
  const bool chinese = env.texts == nullptr || env.texts->chinese;
  std::vector<std::string> lines;
  for (const auto& v : verdicts) {
    const std::string line = diagnosis::VerdictLine(v, chinese);
    if (env.log != nullptr) env.log->Info.Print(line);
    if (lines.size() < 3) lines.push_back(line);
  }
  if (info.Containers != nullptr) {
    info.Containers->SetVerdicts(lines);
    for (const auto& [item, sentence] : hints) {
      const auto host =
          std::find_if(hosts.begin(), hosts.end(), [&](const auto& h) { return h.first == item; });
      const diagnosis::Verdict* v =
          host != hosts.end() ? diagnosis::VerdictFor(verdicts, host->second) : nullptr;
      info.Containers->SetRowHint(
          item, v != nullptr ? diagnosis::VerdictLine(*v, chinese) + "\n" + sentence : sentence);
    }
  }
  if (env.verdicts) *env.verdicts = verdicts;
}

}  // namespace pelmo::app
