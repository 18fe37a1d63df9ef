#include "net/trace_text.hpp"

#include <fmt/format.h>

#include "common/join_list.hpp"

namespace pelmo::net {
namespace {

// The label set TraceLine builds from. Both tables below fill it by position and every field is a
// const char*, so a field moved or inserted here without the same change there still compiles but
// prints the wrong words.
struct Words {
  const char* title;
  const char* lookup;
  const char* connect;
  const char* proxy;
  const char* issuer;
  const char* failed;
  const char* unknown;
  const char* hosts;
  const char* not_trusted;
  const char* no_cert;
};

constexpr Words kChinese{"连接诊断", "解析", "连接",       "代理",     "颁发者",
                         "失败",     "未知", "hosts 文件", "不受信任", "未知（无证书信息）"};
constexpr Words kEnglish{
    "connection trace", "lookup",  "connect",    "proxy",       "issuer",
    "failed",           "unknown", "hosts file", "not trusted", "unknown (no certificate information)"};

const Words& WordsOf(TraceLanguage language) {
  return language == TraceLanguage::Chinese ? kChinese : kEnglish;
}

// " failed: REASON" / " unknown: REASON" after a stage's name.
std::string Problem(const Stage& stage, const Words& w) {
  // Only Unknown picks the other word; any other state reads as failed, so the stage's state
  // should be settled before calling this.
  return fmt::format(" {}: {}", stage.state == StageState::Unknown ? w.unknown : w.failed, stage.reason);
}

// NotReached is not bad: the stages after a failure must not be reported as failures of their own.
bool Bad(const Stage& s) { return s.state == StageState::Failed || s.state == StageState::Unknown; }

std::string Addresses(const HostTrace& t, const Words& w) {
  if (!t.addresses_unknown.empty() && t.addresses.empty())
    return fmt::format("[{} ({})]", w.unknown, t.addresses_unknown);
  return fmt::format("[{}]", JoinList(t.addresses));
}

std::string IssuerText(const HostTrace& t, const Words& w) {
  return t.issuer.empty() ? std::string(w.no_cert) : t.issuer;
}

}  // namespace

std::string TraceLine(const HostTrace& t, TraceLanguage language) {
  const Words& w = WordsOf(language);
  std::vector<std::string> parts;
  std::string lookup = w.lookup;
  if (Bad(t.lookup)) {
    lookup += Problem(t.lookup, w);
  } else {
    lookup += fmt::format(" {} ms {}", t.lookup.ms, Addresses(t, w));
  }
  if (!t.hosts_lines.empty()) lookup += fmt::format(" ({}: {})", w.hosts, JoinList(t.hosts_lines, " | "));
  parts.push_back(lookup);
  if (t.connect.state != StageState::NotReached) {
    std::string connect = fmt::format("{} {}", w.connect, t.connected_to.empty() ? "?" : t.connected_to);
    if (Bad(t.connect)) {
      connect += Problem(t.connect, w);
    } else if (t.connect.ms >= 0) {
      connect += fmt::format(" {} ms", t.connect.ms);
    }
    parts.push_back(connect);
  }
  if (!t.proxy.empty()) {
    std::string proxy = fmt::format("{} {}", w.proxy, t.proxy);
    if (Bad(t.proxy_stage)) {
      proxy += Problem(t.proxy_stage, w);
    } else if (t.proxy_status != 0) {
      proxy += fmt::format(" CONNECT {}", t.proxy_status);
    }
    parts.push_back(proxy);
  }
  if (t.tls.state != StageState::NotReached) {
    std::string tls = "TLS";
    if (!t.tls_version.empty()) tls += " " + t.tls_version;
    if (Bad(t.tls)) {
      tls += Problem(t.tls, w);
      if (t.failure == FailureKind::Untrusted)
        tls += fmt::format("; {} {} {}", w.issuer, IssuerText(t, w), w.not_trusted);
    } else {
      tls += fmt::format(" {} {}", w.issuer, IssuerText(t, w));
    }
    parts.push_back(tls);
  }
  if (t.http.state != StageState::NotReached) {
    std::string http = "HTTP";
    if (t.status != 0) {
      http += fmt::format(" {} {} ms", t.status, t.http.ms);
    } else {
      http += Problem(t.http, w);
    }
    parts.push_back(http);
  }
  return fmt::format("{} {}: {}", w.title, t.host, JoinList(parts, "; "));
}

std::string TraceReason(const HostTrace& t, TraceLanguage language) {
  const bool zh = language == TraceLanguage::Chinese;
  if (Bad(t.lookup)) {
    if (t.lookup.state == StageState::Unknown)
      return zh ? fmt::format("无法确定域名 {} 的解析结果：{}", t.host, t.lookup.reason)
                : fmt::format("The lookup of the name {} could not be traced: {}", t.host, t.lookup.reason);
    return zh ? fmt::format("域名 {} 无法解析（{}）：请检查 DNS 服务器和 hosts 文件", t.host, t.lookup.reason)
              : fmt::format(
                    "The name {} could not be looked up ({}): check the DNS servers and the hosts file",
                    t.host, t.lookup.reason);
  }
  const std::string hosts_note =
      t.hosts_lines.empty()
          ? std::string()
          : (zh ? fmt::format("（hosts 文件把 {} 指向 {}）", t.host, JoinList(t.hosts_lines, " | "))
                : fmt::format(" (the hosts file points {} at: {})", t.host, JoinList(t.hosts_lines, " | ")));
  if (Bad(t.connect)) {
    const std::string& to = t.connected_to.empty() ? t.host : t.connected_to;
    if (t.failure == FailureKind::TimedOut)
      return zh ? fmt::format("连接 {} 超时：可能被防火墙拦截{}", to, hosts_note)
                : fmt::format("The connection to {} timed out: a firewall may be blocking it{}", to,
                              hosts_note);
    if (t.failure == FailureKind::Refused)
      return zh ? fmt::format("连接 {} 被拒绝：那里没有服务在监听，或被防火墙拒绝{}", to, hosts_note)
                : fmt::format(
                      "The connection to {} was refused: nothing listens there or a firewall rejects it{}",
                      to, hosts_note);
    return zh ? fmt::format("连接 {} 失败：{}{}", to, t.connect.reason, hosts_note)
              : fmt::format("The connection to {} failed: {}{}", to, t.connect.reason, hosts_note);
  }
  if (Bad(t.proxy_stage)) {
    return zh ? fmt::format("代理 {} 未能转发到 {}：{}", t.proxy, t.host, t.proxy_stage.reason)
              : fmt::format("The proxy {} did not pass the connection on to {}: {}", t.proxy, t.host,
                            t.proxy_stage.reason);
  }
  if (Bad(t.tls)) {
    // Which cause (the clock, another name, an inspecting program) is the
    // diagnosis's to say; the trace tells what the certificate was.
    if (t.failure == FailureKind::Untrusted && !t.issuer.empty())
      return zh ? fmt::format("{} 的证书未通过验证（{}）；颁发者 '{}'，有效期 {} - {}", t.host, t.tls.reason,
                              t.issuer, t.not_before, t.not_after)
                : fmt::format("The certificate of {} did not verify ({}); issued by '{}', valid {} - {}",
                              t.host, t.tls.reason, t.issuer, t.not_before, t.not_after);
    if (t.failure == FailureKind::TimedOut)
      return zh ? fmt::format("与 {} 的 TLS 握手超时", t.host)
                : fmt::format("The TLS handshake with {} timed out", t.host);
    return zh ? fmt::format("与 {} 的 TLS 握手失败：{}", t.host, t.tls.reason)
              : fmt::format("The TLS handshake with {} failed: {}", t.host, t.tls.reason);
  }
  if (Bad(t.http)) {
    if (t.status != 0)
      return zh ? fmt::format("服务器 {} 回答 HTTP {}：问题在服务器本身", t.host, t.status)
                : fmt::format("The server {} answered HTTP {}: the fault is on the server itself", t.host,
                              t.status);
    return zh ? fmt::format("服务器 {} 没有回答：{}", t.host, t.http.reason)
              : fmt::format("The server {} gave no answer: {}", t.host, t.http.reason);
  }
  return zh ? fmt::format("连接诊断未发现 {} 的问题：解析、连接{}和 HTTP {} 均正常{}", t.host,
                          t.https ? "、TLS " : " ", t.status, hosts_note)
            : fmt::format("The trace of {} found no fault: lookup, connection{} and HTTP {} all worked{}",
                          t.host, t.https ? ", TLS" : "", t.status, hosts_note);
}

std::string FailingStageName(const HostTrace& t) {
  // FirstProblem points into this same trace, so comparing addresses identifies the stage. An
  // Unknown stage counts too, and nullptr matches none and yields the empty string.
  const Stage* bad = t.FirstProblem();
  if (bad == &t.lookup) return "解析 lookup";
  if (bad == &t.connect) return "连接 connect";
  if (bad == &t.proxy_stage) return "代理 proxy";
  if (bad == &t.tls) return "TLS";
  if (bad == &t.http) return "HTTP";
  return {};
}

std::string TraceBlock(const HostTrace& t) {
  const auto state = [](const Stage& s) -> std::string {
    switch (s.state) {
      case StageState::Passed:
        return s.ms >= 0 ? fmt::format("ok 通过, {} ms", s.ms) : std::string("ok 通过");
      case StageState::Failed:
        return "失败 failed: " + s.reason;
      case StageState::Unknown:
        return "未知 unknown: " + s.reason;
      case StageState::NotReached:
        break;
    }
    return "-";
  };
  std::string out = fmt::format("{} ({}://{}:{})\n", t.host, t.https ? "https" : "http", t.host, t.port);
  out += fmt::format("  解析 lookup: {}\n", state(t.lookup));
  std::string addresses = JoinList(t.addresses);
  if (t.addresses.empty()) addresses = t.addresses_unknown.empty() ? "-" : "unknown: " + t.addresses_unknown;
  out += fmt::format("    addresses: {}\n", addresses);
  out += fmt::format("    hosts file: {}\n", t.hosts_lines.empty() ? std::string("(no line names it)")
                                                                   : JoinList(t.hosts_lines, " | "));
  out += fmt::format("  代理 proxy: {}\n",
                     t.proxy.empty()
                         ? std::string("none")
                         : t.proxy + ", " + state(t.proxy_stage) +
                               (t.proxy_status != 0 ? fmt::format(", CONNECT {}", t.proxy_status) : ""));
  out += fmt::format("  连接 connect: {}{}\n", t.connected_to.empty() ? "" : t.connected_to + ", ",
                     state(t.connect));
  if (t.https) {
    out += fmt::format("  TLS: {}\n", state(t.tls));
    if (t.tls.state != StageState::NotReached) {
      out += fmt::format("    version: {}\n",
                         t.tls_version.empty() ? "unknown (not told by the TLS library)" : t.tls_version);
      if (t.subject.empty() && t.issuer.empty()) {
        out += "    certificate: unknown (no certificate information)\n";
      } else {
        out += fmt::format(
            "    subject: {}\n    names: {}\n    issuer: {}\n    valid: {} - {}\n    verified: {}\n",
            t.subject, JoinList(t.cert_names), t.issuer, t.not_before, t.not_after,
            t.verified ? "yes" : "no");
      }
    }
  }
  out += fmt::format("  HTTP: {}{}\n", t.status != 0 ? fmt::format("{}, ", t.status) : "", state(t.http));
  if (!t.server_date.empty()) out += fmt::format("  server date: {}\n", t.server_date);
  out += fmt::format("  => {}\n", TraceReason(t, TraceLanguage::English));
  return out;
}

}  // namespace pelmo::net
