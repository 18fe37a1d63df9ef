/*
 * Renders the bundle's summary from data that was already gathered. SummaryText puts the verdicts
 * first, then one-line answers on the check, the last report and the network, and after them the
 * full result card and the list of reports. ReportFate words a report's result for both the short
 * line and the list, so the two agree.
 */
#include "bundle/summary.hpp"

#include <ctime>

#include <fmt/format.h>

#include "diagnosis/conclude.hpp"
#include "platform/local_time.hpp"

namespace pelmo::bundle {
namespace {

// Compared byte for byte with a row's status, so it must equal the text the card uses for a failed
// item.
constexpr char kFailed[] = "未通过";

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
  const std::tm tm = platform::LocalTime(std::chrono::system_clock::to_time_t(when));
  // tm counts years from 1900 and months from 0: 124 and 2 print as 2024-03.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string ReportFate(const ReportOutcome& report) {
  if (report.status == 200 && report.outcome == 200) {
    return "已送达 delivered (HTTP 200)";
  }
  // The HTTP status and the outcome class are separate: status 200 with class 403 arrived but was
  // not accepted.
  if (report.status == 200) {
    return fmt::format("已送达但未被接受 delivered, not accepted (HTTP 200, class {})", report.outcome);
  }
  const std::string reference = report.reference_answered
                                    ? "参考网站可访问 the reference site answered"
                                    : "参考网站也不可访问 the reference site did not answer either";
  if (report.status == 0) {
    return fmt::format("未送达 not delivered: 无应答 no reply (status 0); {}", reference);
  }
  return fmt::format("未送达 not delivered: HTTP {}; {}", report.status, reference);
}

std::string SummaryText(const BundleSources& sources, const std::vector<diagnosis::Verdict>& verdicts,
                        const std::vector<ReportOutcome>& reports,
                        const std::vector<std::string>& network_headline) {
  std::string out;
  out += "Pelmo 网络检测 诊断包 / Pelmo Network Check support bundle\n";
  // The verdicts first: what is wrong and what to do, in both languages.
  for (const auto& v : verdicts) {
    out += diagnosis::VerdictLine(v, true) + "\n";
    out += diagnosis::VerdictLine(v, false) + "\n";
  }
  out += fmt::format("生成时间 Created: {}; 版本 Version: {} ({}); 系统 System: {}\n",
                     LocalTimeText(sources.now), sources.version, sources.build_kind,
                     sources.system_name.empty() ? "-" : sources.system_name);
  // An empty title stands for "no check was run"; the card section below uses the same test.
  if (sources.card.title.empty()) {
    out += "检测 Check: 本次未运行自动检测 no automatic check in this run\n";
  } else {
    std::string failed;
    std::size_t n = 0;
    for (const auto& [item, status] : sources.card.rows) {
      if (status != kFailed) continue;
      // `n` counts the failures and also tells the first one, which gets no "; " before it.
      failed += (n++ == 0 ? "" : "; ") + item;
    }
    out += n == 0 ? fmt::format("检测 Check: 全部通过 all {} items passed\n", sources.card.rows.size())
                  : fmt::format("检测 Check: {} 项未通过 {} of {} items failed: {}\n", n, n,
                                sources.card.rows.size(), failed);
  }
  // back() is the report added last, and needs a list that is not empty.
  out += reports.empty() ? std::string("报告 Report: 本次未提交 none sent in this run\n")
                         : "报告 Report: " + ReportFate(reports.back()) + "\n";
  for (const auto& line : network_headline) out += line + "\n";

  if (!sources.card.title.empty()) {
    out += fmt::format("\n== 检测结果 Result card ==\n{}\n{}\n", sources.card.title, sources.card.subtitle);
    for (const auto& [item, status] : sources.card.rows) out += fmt::format("  {}\t{}\n", status, item);
  }
  out += "\n== 报告 Reports of this run ==\n";
  if (reports.empty()) out += "  (none)\n";
  for (const auto& r : reports) out += fmt::format("  {}  {}\n", LocalTimeText(r.when), ReportFate(r));
  out +=
      "\n见 See: network.txt (网络 network), logs/ (日志 logs), conf/ (配置 settings), system.json, "
      "MANIFEST.json\n";
  return out;
}

}  // namespace pelmo::bundle
