// Connections to the product hosts that were dropped or refused.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diagnosis/finders.hpp"

namespace pelmo::diagnosis {
namespace {

// Collects the failures of one kind over all hosts, so that many failed hosts make one verdict.
// The lists keep the order of the traces.
struct Family {
  std::vector<std::string> hosts, targets;
  std::vector<std::pair<std::string, std::string>> facts;
};

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

void Add(Family& f, const net::HostTrace& t) {
  // The address really tried is preferred; without one the name and port stand in, as in "a:443".
  const std::string target = t.connected_to.empty() ? fmt::format("{}:{}", t.host, t.port) : t.connected_to;
  AddOnce(f.hosts, t.host);
  AddOnce(f.targets, target);
  std::pair<std::string, std::string> fact{
      "host " + t.host,
      fmt::format("resolved [{}]; connect {}: {}", fmt::join(t.addresses, ", "), target, t.connect.reason)};
  // Compared as a whole pair: a host that failed at two targets keeps two facts, while the same
  // failure traced twice keeps one.
  if (std::find(f.facts.begin(), f.facts.end(), fact) == f.facts.end()) f.facts.push_back(std::move(fact));
}

}  // namespace

std::vector<Verdict> FindConnections(const Evidence& evidence) {
  Family dropped, refused;
  for (const auto& t : evidence.traces) {
    // Through a proxy, a failed connect is the proxy's finding.
    if (!t.proxy.empty() || t.lookup.state != net::StageState::Passed ||
        t.connect.state != net::StageState::Failed)
      continue;
    // Only direct connections whose lookup passed and whose connect failed get this far. A failure
    // kind other than these two gives no finding here.
    if (t.failure == net::FailureKind::TimedOut) Add(dropped, t);
    if (t.failure == net::FailureKind::Refused) Add(refused, t);
  }
  // Both verdicts can come out of one run, since some hosts may time out while others are refused.
  // They share a layer, so neither covers the other in Conclude.
  std::vector<Verdict> out;
  if (!dropped.hosts.empty()) {
    Verdict v;
    v.code = "port-blocked";
    v.layer = Layer::Connection;
    // Naming the hosts keeps the verdict from counting as machine-wide. Conclude can then drop it
    // only for a lower finding that is machine-wide or names all of these hosts.
    v.hosts = dropped.hosts;
    const std::string hosts = fmt::format("{}", fmt::join(dropped.hosts, ", "));
    const std::string targets = fmt::format("{}", fmt::join(dropped.targets, ", "));
    v.sentence_zh = fmt::format("{} 的名称已解析，但连接 {} 超时（数据包被丢弃）", hosts, targets);
    v.sentence_en = fmt::format(
        "The name of {} resolved, but the connection to {} timed out (packets dropped)", hosts, targets);
    v.fix_zh = "防火墙拦截了该端口：请在防火墙或安全软件中允许本产品";
    v.fix_en = "A firewall blocks the port: allow the product in the firewall or security program";
    v.facts = dropped.facts;
    out.push_back(std::move(v));
  }
  // Refusal is kept apart from a timeout because it is an answer: something replied and turned the
  // connection down, so the advice differs.
  if (!refused.hosts.empty()) {
    Verdict v;
    v.code = "connection-refused";
    v.layer = Layer::Connection;
    v.hosts = refused.hosts;
    const std::string targets = fmt::format("{}", fmt::join(refused.targets, ", "));
    v.sentence_zh = fmt::format("连接 {} 被拒绝", targets);
    v.sentence_en = fmt::format("The connection to {} was refused", targets);
    v.fix_zh = "服务器或防火墙拒绝连接：请把诊断包发给客服";
    v.fix_en = "The server or a firewall refuses: contact support with the bundle";
    v.facts = refused.facts;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace pelmo::diagnosis
