/*
 * Reduces the findings of all layers to the few that explain the rest, and renders the result as a
 * line of text or as JSON. Conclude sorts the findings by rank and walks them from the lowest up,
 * keeping one only when no finding already kept covers or repeats it. The sort has to come first,
 * because Covers accepts only a strictly lower rank as an explanation. Nothing is shared between
 * calls.
 */
#include "diagnosis/conclude.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pelmo::diagnosis {
namespace {

// Where a finding sorts: by its layer, except that a proxy that was the
// only way out sorts just below the connections, which it explains: the
// direct connections to its hosts fail because this network lets only the
// proxy through.
int Rank(const Verdict& v) {
  // Doubling the layer numbers leaves an odd slot between neighbours. If a layer is number 5, its
  // findings rank 10 and this one would rank 9, above everything in layer 4.
  if (v.code == "proxy-required") return 2 * static_cast<int>(Layer::Connection) - 1;
  return 2 * static_cast<int>(v.layer);
}

bool Covers(const Verdict& lower, const Verdict& higher) {
  // Findings of equal rank never cover each other, so two faults of one layer on the same host are
  // both kept.
  if (Rank(lower) >= Rank(higher)) return false;
  if (lower.code == "proxy-required" && higher.layer != Layer::Connection) return false;
  // A failed direct connection says nothing of the proxy that was on.
  if (lower.layer == Layer::Connection && higher.layer == Layer::Proxy) return false;
  // A wrong clock explains certificate failures, not dropped ports or a
  // server's 5xx.
  if (lower.layer == Layer::Clock && higher.layer != Layer::Tls) return false;
  if (lower.hosts.empty()) return true;  // machine-wide
  if (higher.hosts.empty()) return false;
  // Every host of the higher finding must be explained: a finding for a and b covers one for a,
  // but not one for a and c, which then stays with both its hosts.
  return std::all_of(higher.hosts.begin(), higher.hosts.end(), [&](const std::string& h) {
    return std::find(lower.hosts.begin(), lower.hosts.end(), h) != lower.hosts.end();
  });
}

const char* LayerName(Layer layer) {
  switch (layer) {
    case Layer::Link:
      return "link";
    case Layer::Gateway:
      return "gateway";
    case Layer::Dns:
      return "dns";
    case Layer::Portal:
      return "portal";
    case Layer::Clock:
      return "clock";
    case Layer::Connection:
      return "connection";
    case Layer::Proxy:
      return "proxy";
    case Layer::Tls:
      return "tls";
    case Layer::Server:
      return "server";
    case Layer::None:
      break;
  }
  return "none";
}

}  // namespace

Verdict NoneVerdict() {
  Verdict v;
  v.code = "none";
  v.layer = Layer::None;
  v.sentence_zh = "未发现问题：解析、连接、证书和服务器都正常";
  v.sentence_en = "No fault found: lookup, connections, certificates and servers all work";
  v.fix_zh = "—";
  v.fix_en = "—";
  return v;
}

std::vector<Verdict> Conclude(std::vector<Verdict> findings) {
  // A "none" from one source must not stand beside a real fault; it is added again below if
  // nothing is left.
  findings.erase(std::remove_if(findings.begin(), findings.end(),
                                [](const Verdict& v) { return v.code.empty() || v.code == "none"; }),
                 findings.end());
  // Machine-wide first within a layer, then the finding with more hosts.
  const auto weight = [](const Verdict& v) { return v.hosts.empty() ? SIZE_MAX : v.hosts.size(); };
  std::stable_sort(findings.begin(), findings.end(), [&](const Verdict& a, const Verdict& b) {
    if (Rank(a) != Rank(b)) return Rank(a) < Rank(b);
    return weight(a) > weight(b);
  });
  std::vector<Verdict> kept;
  for (auto& f : findings) {
    // Only kept findings can cover. One that was itself dropped hides nothing above it.
    const bool moot = std::any_of(kept.begin(), kept.end(), [&](const Verdict& k) { return Covers(k, f); });
    const bool repeated = std::any_of(
        kept.begin(), kept.end(), [&](const Verdict& k) { return k.code == f.code && k.hosts == f.hosts; });
    if (!moot && !repeated) kept.push_back(std::move(f));
  }
  if (kept.empty()) kept.push_back(NoneVerdict());
  return kept;
}

std::string VerdictLine(const Verdict& v, bool chinese) {
  return chinese ? fmt::format("诊断结论 [{}] {} 建议：{}", v.code, v.sentence_zh, v.fix_zh)
                 : fmt::format("Diagnosis [{}] {} Fix: {}", v.code, v.sentence_en, v.fix_en);
}

std::string DiagnosisJson(const std::vector<Verdict>& verdicts) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& v : verdicts) {
    nlohmann::ordered_json facts = nlohmann::ordered_json::object();
    // The facts become an object, so a name that occurs twice holds the last value.
    for (const auto& [name, value] : v.facts) facts[name] = value;
    list.push_back({{"code", v.code},
                    {"layer", LayerName(v.layer)},
                    {"hosts", v.hosts},
                    {"sentence_zh", v.sentence_zh},
                    {"sentence_en", v.sentence_en},
                    {"fix_zh", v.fix_zh},
                    {"fix_en", v.fix_en},
                    {"facts", facts}});
  }
  // The replace handler puts a substitute character where a string is not valid UTF-8; the default
  // handler would throw.
  return nlohmann::ordered_json{{"verdicts", list}}.dump(2, ' ', false,
                                                         nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

// The pointer refers into the caller's vector and is good only while that vector is unchanged. A
// machine-wide verdict names no host and is never returned.
const Verdict* VerdictFor(const std::vector<Verdict>& verdicts, const std::string& host) {
  for (const auto& v : verdicts) {
    if (std::find(v.hosts.begin(), v.hosts.end(), host) != v.hosts.end()) return &v;
  }
  return nullptr;
}

}  // namespace pelmo::diagnosis
