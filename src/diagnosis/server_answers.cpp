// The product's servers: answers that are not what they should be, and a
// backend that did not take the report.
#include <fmt/format.h>

#include "diagnosis/finders.hpp"

namespace pelmo::diagnosis {

std::vector<Verdict> FindServerAnswers(const Evidence& evidence) {
  std::vector<Verdict> out;
  for (const auto& t : evidence.traces) {
    // A status of 0 means that no HTTP answer arrived, so the failure is not the server's reply. A
    // failed stage with, say, 503 proves that lookup and connection worked, and that is what lets
    // the sentence below say so.
    if (t.http.state != net::StageState::Failed || t.status == 0) continue;
    Verdict v;
    v.code = "server-error";
    v.layer = Layer::Server;
    v.hosts = {t.host};
    v.sentence_zh = fmt::format("{} 的解析、连接{}都正常，但服务器回答 HTTP {}", t.host,
                                t.https ? "和 TLS " : "", t.status);
    v.sentence_en = fmt::format("Lookup, connection{} of {} work, but the server answered HTTP {}",
                                t.https ? " and TLS" : "", t.host, t.status);
    v.fix_zh = "问题在服务器，不在网络：请稍后再试";
    v.fix_en = "The server is in trouble, not the network: try later";
    v.facts = {{"host", t.host}, {"status", fmt::format("{}", t.status)}, {"connected_to", t.connected_to}};
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<Verdict> FindBackend(const Evidence& evidence) {
  const ReportFacts& r = evidence.report;
  // All three are needed: a report was tried, it did not arrive, and the product pages answer. The
  // last one rules out the network as the cause; without it the backend could not be blamed.
  if (!r.sent || r.delivered || !evidence.pages_answer) return {};
  Verdict v;
  v.code = "backend-down";
  v.layer = Layer::Server;
  if (!r.host.empty()) v.hosts = {r.host};
  // The sentences turn status 0 into words, while the facts below keep the raw "0".
  const std::string answer_zh = r.status != 0 ? fmt::format("HTTP {}", r.status) : std::string("无应答");
  const std::string answer_en = r.status != 0 ? fmt::format("HTTP {}", r.status) : std::string("no answer");
  v.sentence_zh =
      fmt::format("报告未送达 {}（{}），而产品网页可以访问：后台服务暂时不可用", r.host, answer_zh);
  v.sentence_en = fmt::format(
      "The report was not delivered to {} ({}) while the product pages answer: the "
      "backend is away",
      r.host, answer_en);
  v.fix_zh = "无需操作：报告已保存，稍后会自动发送";
  v.fix_en = "Nothing to do: the report is kept and sent later";
  v.facts = {{"backend", r.host}, {"report_status", fmt::format("{}", r.status)}, {"pages_answer", "yes"}};
  return {v};
}

std::vector<Verdict> FindHostFaults(const Evidence& evidence) {
  std::vector<Verdict> out;
  // The finders need one common signature, as the braced list deduces a single pointer type. Its
  // order is the order of the result; nothing is sorted by layer here.
  for (auto* find : {&FindClock, &FindCertificates, &FindConnections, &FindServerAnswers, &FindBackend}) {
    auto found = find(evidence);
    // The strings are moved out of found, which is not used again.
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

}  // namespace pelmo::diagnosis
