// The certificates the product hosts presented: inspection, another name,
// or a certificate out of date by the servers' own time.
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diagnosis/cert_facts.hpp"
#include "diagnosis/finders.hpp"
#include "net/http_time.hpp"

namespace pelmo::diagnosis {
namespace {

std::string Names(const net::HostTrace& t) {
  return t.cert_names.empty() ? t.subject : fmt::format("{}", fmt::join(t.cert_names, ", "));
}

Verdict Mismatch(const net::HostTrace& t) {
  Verdict v;
  v.code = "tls-name-mismatch";
  v.layer = Layer::Tls;
  v.hosts = {t.host};
  const std::string names = Names(t).empty() ? std::string("?") : Names(t);
  v.sentence_zh =
      fmt::format("{} 出示的证书是给 {} 的，不是给 {} 的：可能是网络的登录页面，或这个名称被指向了别处",
                  t.host, names, t.host);
  v.sentence_en = fmt::format(
      "The certificate presented for {} names {}, not {}: a sign-in page of the network, or a name that "
      "leads "
      "elsewhere",
      t.host, names, t.host);
  v.fix_zh = "打开浏览器登录此网络；或查看诊断包 network.txt 中的 hosts 文件和 DNS 信息";
  v.fix_en = "Open a browser and sign in to the network, or see the hosts file and DNS facts in network.txt";
  v.facts = {
      {"host", t.host}, {"certificate names", names}, {"issuer", t.issuer}, {"tls_error", t.tls.reason}};
  return v;
}

Verdict Inspection(const net::HostTrace& t) {
  // A TLS library that gives no certificate information leaves the issuer
  // unnamed; the verdict still stands on the failed verification.
  const std::string_view issuer = t.issuer.empty() ? std::string_view("?") : std::string_view(t.issuer);
  Verdict v;
  v.code = "tls-inspection";
  v.layer = Layer::Tls;
  v.hosts = {t.host};
  v.sentence_zh =
      fmt::format("{} 的证书名称和有效期都对，但由本机不信任的 '{}' 颁发：此网络上有程序或设备在检查加密流量",
                  t.host, issuer);
  v.sentence_en = fmt::format(
      "The certificate of {} is for the right name and in date, but was issued by '{}', which this computer "
      "does not trust: a program or device on this network is inspecting encrypted traffic",
      t.host, issuer);
  v.fix_zh = fmt::format("在 '{}' 所属的程序或设备中关闭 HTTPS 扫描，或为本产品的站点添加例外", issuer);
  v.fix_en = fmt::format(
      "In the program or device behind '{}', turn off its HTTPS scanning or add an exception for the "
      "product's hosts",
      issuer);
  v.facts = {{"host", t.host},
             {"issuer", std::string(issuer)},
             {"subject", t.subject},
             {"valid", fmt::format("{} - {}", t.not_before, t.not_after)},
             {"tls_error", t.tls.reason}};
  return v;
}

Verdict OutOfDate(const net::HostTrace& t, std::int64_t server_now) {
  Verdict v;
  v.code = "server-error";
  v.layer = Layer::Server;
  v.hosts = {t.host};
  const bool expired = server_now > t.cert_not_after;
  const std::string day = net::DayText(expired ? t.cert_not_after : t.cert_not_before);
  v.sentence_zh = fmt::format("{} 的证书{} {}，按服务器自己的时间（{}）也是如此：问题在服务器", t.host,
                              expired ? "已于" : "要到", day, net::DayText(server_now));
  if (!expired) v.sentence_zh.replace(v.sentence_zh.find(day) + day.size(), 0, " 才生效");
  v.sentence_en = fmt::format(
      "The certificate of {} {} {}, by the server's own time ({}) too: the fault is the "
      "server's",
      t.host, expired ? "expired on" : "is valid only from", day, net::DayText(server_now));
  v.fix_zh = "问题在服务器，不在网络：请稍后再试";
  v.fix_en = "The server is in trouble, not the network: try later";
  v.facts = {{"host", t.host},
             {"valid", fmt::format("{} - {}", t.not_before, t.not_after)},
             {"server_date", t.server_date},
             {"tls_error", t.tls.reason}};
  return v;
}

}  // namespace

std::vector<Verdict> FindCertificates(const Evidence& evidence) {
  const auto skew = ClockSkew(evidence);
  const bool clock_off = skew && (*skew > 300 || *skew < -300);
  std::vector<Verdict> out;
  for (const auto& t : evidence.traces) {
    const CertFacts c = CertFactsOf(t);
    if (!c.failed) continue;
    if (!c.name_fits) {
      out.push_back(Mismatch(t));
      continue;
    }
    if (c.dates_fail_locally) {
      // A wrong clock explains it (FindClock), unless the dates do not fit
      // the server's time either.
      if (skew && c.known_dates && !c.FitsAt(t.local_time - *skew))
        out.push_back(OutOfDate(t, t.local_time - *skew));
      continue;
    }
    // Right name, in date: the issuer is what is not trusted. A clock that
    // is off keeps it from being told apart from a date failure.
    if (!clock_off) out.push_back(Inspection(t));
  }
  return out;
}

}  // namespace pelmo::diagnosis
