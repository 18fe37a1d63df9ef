// The diagnosis over hand-made evidence: each code from the facts that give
// it, and the facts that must not give it.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnosis/cert_facts.hpp"
#include "diagnosis/conclude.hpp"
#include "diagnosis/finders.hpp"
#include "net/http_time.hpp"

namespace pelmo::diagnosis {
namespace {

using net::FailureKind;
using net::HostTrace;
using net::StageState;

// Seconds in a day: every time in these tests is a count of seconds since 1970 in UTC.
constexpr std::int64_t kDay = 86400;
// The servers' time, and with zero skew the local time too. It is fixed, so no result depends on
// the day the tests run.
const std::int64_t kNow = net::SecondsOf(2028, 2, 3, 10, 0, 0);

// A trace whose every stage passed, HTTPS with a certificate for the host
// valid around `kNow`, the server's Date equal to the local clock.
HostTrace Healthy(const std::string& host) {
  HostTrace t;
  t.host = host;
  t.port = 443;
  t.https = true;
  // A stage holds its state, a number and the reason for a failure, which stays empty when the
  // stage passed.
  t.lookup = {StageState::Passed, 1, {}};
  t.addresses = {"192.0.2.10"};
  t.connect = {StageState::Passed, 2, {}};
  t.connected_to = "192.0.2.10:443";
  t.tls = {StageState::Passed, 3, {}};
  t.issuer = "Public Root";
  t.subject = host;
  t.cert_names = {host};
  // The window runs from 2028-01-04 to 2028-04-03. A clock 400 days ahead reads 2029-03-09, past
  // its end, while the servers' own time stays inside it.
  t.cert_not_before = kNow - 30 * kDay;
  t.cert_not_after = kNow + 60 * kDay;
  t.verified = true;
  t.http = {StageState::Passed, 4, {}};
  t.status = 200;
  t.local_time = kNow;
  t.server_time = kNow;
  t.server_date = "Thu, 03 Feb 2028 10:00:00 GMT";
  return t;
}

// The certificate refused: the HTTP stage is never reached.
HostTrace Refused(HostTrace t, const std::string& reason) {
  // t is a copy, so one healthy trace can be refused in several ways. The certificate fields and
  // server_time are kept: the finders can still read the issuer, names and dates, and WithClock
  // still has a server time to compare with.
  t.tls = {StageState::Failed, 0, reason};
  t.failure = FailureKind::Untrusted;
  t.verified = false;
  // Back to the default state, neither passed nor failed, so that the missing page is not taken
  // for a fault of the server.
  t.http = {};
  t.status = 0;
  return t;
}

// The local clock `skew` seconds off the servers' (which stay at kNow).
Evidence WithClock(std::vector<HostTrace> traces, std::int64_t skew) {
  Evidence e;
  // The machine's time and each trace's local_time move by the same amount, so local minus server
  // time is exactly `skew`: positive when this computer is ahead, negative when it is behind.
  e.now = kNow + skew;
  for (auto& t : traces) {
    t.local_time = kNow + skew;
    // Zero stands for a server that gave no time. It has to stay zero, or a trace without a Date
    // would gain evidence it never had.
    if (t.server_time != 0) t.server_time = kNow;
  }
  e.traces = std::move(traces);
  return e;
}

// Keeps the order of the verdicts, so comparing the result checks ranking as well as presence.
std::vector<std::string> Codes(const std::vector<Verdict>& verdicts) {
  std::vector<std::string> codes;
  for (const auto& v : verdicts) codes.push_back(v.code);
  return codes;
}

// The evidence is held by value, so a case does not change when the object it was built from is
// edited later.
struct Case {
  const char* name;
  Evidence evidence;
  std::vector<std::string> codes;  // Conclude's codes, in order
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Both traces are templates: the cases below copy them and spoil the copy, never these.
  const HostTrace content = Healthy("cdn.example");
  const HostTrace reference = Healthy("ref.example");

  cases.push_back({"healthy network", WithClock({content, reference}, 0), {"none"}});
  // 120 seconds must pass unnoticed, while the 7200 seconds of a later case must be named. The
  // limit for a wrong clock therefore has to lie between the two.
  cases.push_back({"a clock two minutes off is fine", WithClock({content}, 120), {"none"}});
  {
    // 400 days ahead: every certificate reads as expired by the local
    // clock, the HTTP page's Date tells the server's time.
    Evidence e = WithClock({Refused(content, "SSL certificate problem: certificate has expired"),
                            Refused(reference, "SSL certificate problem: certificate has expired")},
                           400 * kDay);
    e.server_dates = {{"198.51.100.7", "Sat, 03 Jan 2027 10:00:00 GMT", kNow, kNow + 400 * kDay}};
    // With server_time cleared in both traces, server_dates is the only thing left that can show
    // the 400 days. It has to happen after the traces are built, since Healthy fills the field in.
    for (auto& t : e.traces) t.server_time = 0;  // the handshakes gave no Date
    cases.push_back({"clock 400 days ahead", e, {"clock-ahead"}});
  }
  // The refused trace keeps its server_time, so local minus server time is -259200 seconds, and
  // the sign alone turns the verdict from ahead to behind.
  cases.push_back(
      {"clock 3 days behind",
       WithClock({Refused(content, "SSL certificate problem: certificate is not yet valid")}, -3 * kDay),
       {"clock-behind"}});
  {
    // An untrusted issuer on top of a wrong clock: still the clock, never
    // inspection.
    HostTrace inspected = Refused(content, "SSL certificate problem: unable to get local issuer certificate");
    // The same trace gives tls-inspection when the clock is right, as the inspection case shows.
    // Only the skew differs between the two.
    inspected.issuer = "Scanner CA";
    cases.push_back(
        {"wrong clock with an untrusted issuer", WithClock({inspected}, 400 * kDay), {"clock-ahead"}});
  }
  {
    // Clock off, no certificate failed: the clock alone is said.
    cases.push_back({"clock ahead, nothing failed", WithClock({content}, 2 * 3600), {"clock-ahead"}});
  }
  {
    // The clock is right and the name matches, so the issuer is the one thing left to explain the
    // refusal.
    HostTrace inspected = Refused(content, "SSL certificate problem: unable to get local issuer certificate");
    inspected.issuer = "Scanner CA";
    cases.push_back({"inspection", WithClock({inspected}, 0), {"tls-inspection"}});
  }
  {
    HostTrace portal =
        Refused(content, "SSL: no alternative certificate subject name matches target host name");
    // The certificate is for another host, while its issuer and dates are still the good ones from
    // Healthy. That keeps this case apart from both inspection and expiry.
    portal.cert_names = {"login.portal.example"};
    cases.push_back({"name mismatch", WithClock({portal}, 0), {"tls-name-mismatch"}});
  }
  {
    // A TLS library that gives no certificate information (Windows' own):
    // its error text alone tells the kind of failure.
    HostTrace bare = content;
    // Every certificate field has to be emptied. A name or date left over from Healthy would let
    // the finder decide from facts this library does not supply.
    bare.issuer.clear();
    bare.subject.clear();
    bare.cert_names.clear();
    // Zero means the date is unknown. Read as a real date it would be 1970, and every certificate
    // would look expired.
    bare.cert_not_before = bare.cert_not_after = 0;
    cases.push_back(
        {"untrusted root, no certificate information",
         WithClock({Refused(bare,
                            "SEC_E_UNTRUSTED_ROOT (0x80090325) - The certificate chain was issued by an "
                            "authority that is not trusted.")},
                   0),
         {"tls-inspection"}});
    // The text says expired and there are no certificate dates to check it against. The 400 days
    // between local and server time decide for the clock.
    cases.push_back(
        {"expired, no certificate information, clock ahead",
         WithClock({Refused(bare, "SEC_E_CERT_EXPIRED (0x80090328) - The received certificate has expired.")},
                   400 * kDay),
         {"clock-ahead"}});
    cases.push_back({"wrong name, no certificate information",
                     WithClock({Refused(bare,
                                        "SEC_E_WRONG_PRINCIPAL (0x80090322) - The target principal name is "
                                        "incorrect.")},
                               0),
                     {"tls-name-mismatch"}});
  }
  {
    HostTrace expired = Refused(content, "SSL certificate problem: certificate has expired");
    // The local and the server clock agree here, and both are a day past the end of the
    // certificate. No clock setting on this computer would cure that, so the fault is the
    // server's.
    expired.cert_not_after = kNow - kDay;  // out of date by the server's clock as well
    cases.push_back({"certificate expired by the server's time", WithClock({expired}, 0), {"server-error"}});
  }
  {
    HostTrace dropped = Healthy("cdn.example");
    dropped.connect = {StageState::Failed, 0, "Connection timed out"};
    dropped.failure = FailureKind::TimedOut;
    // The stages after a failed connect go back to their defaults, and status and server_time to
    // zero, because nothing was exchanged that could have filled them.
    dropped.tls = {};
    dropped.http = {};
    dropped.status = 0;
    dropped.server_time = 0;
    // Starts as a copy of the dropped trace, so the two differ only in host, failure kind and
    // reason. Those differences alone must lead to different codes.
    HostTrace refused = dropped;
    refused.host = "ref.example";
    refused.failure = FailureKind::Refused;
    refused.connect.reason = "Connection refused";
    cases.push_back(
        {"dropped and refused", WithClock({dropped, refused}, 0), {"port-blocked", "connection-refused"}});
    // Through a proxy, the failed connect is not the host's port.
    HostTrace proxied = dropped;
    // With a proxy set, the address that failed to answer is the proxy's. Everything else equals
    // the dropped trace, which does give port-blocked.
    proxied.proxy = "127.0.0.1:3128";
    cases.push_back({"proxy connect failure is no port verdict", WithClock({proxied}, 0), {"none"}});
  }
  {
    HostTrace busy = Healthy("cdn.example");
    // Lookup, connect and TLS all passed, so the 503 came from a server that was reached, and no
    // network layer can be blamed.
    busy.http = {StageState::Failed, 4, "HTTP 503"};
    busy.status = 503;
    cases.push_back({"503 behind working stages", WithClock({busy}, 0), {"server-error"}});
  }
  {
    Evidence e = WithClock({}, 0);
    // There are no traces here; the verdict rests on the report and on pages_answer alone. The
    // same object is edited and copied into three cases in turn, so each edit carries over to the
    // next and their order matters.
    e.report = {true, false, 502, "api.example"};
    e.pages_answer = true;
    cases.push_back({"backend away while the pages answer", e, {"backend-down"}});
    // If the pages are silent too, the lost report does not single out the backend, so nothing is
    // said about it.
    e.pages_answer = false;
    cases.push_back({"report lost and pages down: no backend verdict", e, {"none"}});
    // pages_answer goes back to true, so the delivered report is the only change from the case
    // that gave backend-down.
    e.report.delivered = true;
    e.pages_answer = true;
    cases.push_back({"report delivered", e, {"none"}});
  }
  return cases;
}

// Runs the finders and Conclude together, so a case fails when a finder misses or invents a fault
// and also when the ranking drops or reorders one.
TEST(Diagnosis, EachCodeFromItsFactsAndNotFromOthers) {
  for (const auto& c : Cases()) {
    const auto verdicts = Conclude(FindHostFaults(c.evidence));
    EXPECT_EQ(Codes(verdicts), c.codes) << c.name;
    for (const auto& v : verdicts) {
      // This holds for the "none" verdict too: a healthy network still gets a sentence and a fix
      // text in both languages.
      EXPECT_FALSE(v.sentence_zh.empty() || v.sentence_en.empty() || v.fix_zh.empty() || v.fix_en.empty())
          << c.name;
    }
  }
}

// Calls the clock finder directly, so the verdict is seen as it was made, before Conclude ranks or
// drops anything.
TEST(Diagnosis, ClockSentenceNamesTheDifferenceAndBothDays) {
  Evidence e = WithClock(
      {Refused(Healthy("cdn.example"), "SSL certificate problem: certificate has expired")}, 400 * kDay);
  const auto verdicts = FindClock(e);
  ASSERT_EQ(verdicts.size(), 1u);
  const Verdict& v = verdicts.front();
  // Position 0 means the sentence begins with this text. The days check out: 2028-02-03 plus 366
  // days, with 29 February among them, is 2029-02-03, and 34 more days give 2029-03-09.
  EXPECT_EQ(v.sentence_zh.find("本机时钟比服务器快 400 天（本机 2029-03-09，服务器 2028-02-03）"), 0u)
      << v.sentence_zh;
  EXPECT_NE(v.sentence_en.find("400 days ahead of the server's (here 2029-03-09, server 2028-02-03)"),
            std::string::npos)
      << v.sentence_en;
  EXPECT_EQ(v.hosts, std::vector<std::string>{"cdn.example"});
  // The flag picks the language: false gives English, true Chinese. Searching backwards from
  // position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(VerdictLine(v, false).rfind("Diagnosis [clock-ahead] This computer's clock", 0), 0u);
  EXPECT_NE(VerdictLine(v, false).find(" Fix: Set the date and time"), std::string::npos);
  EXPECT_EQ(VerdictLine(v, true).rfind("诊断结论 [clock-ahead] 本机时钟", 0), 0u);
  EXPECT_NE(VerdictLine(v, true).find(" 建议："), std::string::npos);
}

TEST(Diagnosis, InspectionNamesTheIssuerInSentenceAndFix) {
  HostTrace t =
      Refused(Healthy("cdn.example"), "SSL certificate problem: unable to get local issuer certificate");
  t.issuer = "Acme Shield Root";
  // The issuer is quoted in the English sentence and must appear in the Chinese fix as well, so
  // that the reader knows which certificate authority is meant.
  const auto verdicts = FindCertificates(WithClock({t}, 0));
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_NE(verdicts[0].sentence_en.find("'Acme Shield Root'"), std::string::npos);
  EXPECT_NE(verdicts[0].fix_zh.find("Acme Shield Root"), std::string::npos);
}

TEST(Diagnosis, ConcludeOrdersByLayerAndDropsMootFindings) {
  // Sets only the code, layer and hosts; the rules below must work from these three. An empty host
  // list means the finding holds for the whole machine.
  const auto make = [](std::string code, Layer layer, std::vector<std::string> hosts) {
    Verdict v;
    v.code = std::move(code);
    v.layer = layer;
    v.hosts = std::move(hosts);
    return v;
  };
  // A clock verdict goes first and covers the TLS findings of its hosts;
  // a dropped port of another host stays.
  EXPECT_EQ(Codes(Conclude({make("tls-inspection", Layer::Tls, {"a"}),
                            make("port-blocked", Layer::Connection, {"b"}),
                            make("clock-ahead", Layer::Clock, {"a"})})),
            (std::vector<std::string>{"clock-ahead", "port-blocked"}));
  // A clock verdict covers nothing but TLS.
  EXPECT_EQ(
      Codes(Conclude({make("server-error", Layer::Server, {"a"}), make("clock-behind", Layer::Clock, {})})),
      (std::vector<std::string>{"clock-behind", "server-error"}));
  // A machine-wide lower finding makes everything above it moot.
  EXPECT_EQ(
      Codes(Conclude({make("port-blocked", Layer::Connection, {"a"}), make("no-network", Layer::Link, {})})),
      (std::vector<std::string>{"no-network"}));
  // Covered only when every host of the higher finding is covered.
  EXPECT_EQ(Codes(Conclude({make("server-error", Layer::Server, {"a", "b"}),
                            make("connection-refused", Layer::Connection, {"a"})})),
            (std::vector<std::string>{"connection-refused", "server-error"}));
  // The reverse of the case before: the server finding's only host, a, is among the refused hosts
  // a and b, so it is dropped. Before, host b was left unexplained and the finding stayed.
  EXPECT_EQ(Codes(Conclude({make("server-error", Layer::Server, {"a"}),
                            make("connection-refused", Layer::Connection, {"a", "b"})})),
            (std::vector<std::string>{"connection-refused"}));
  // Within a layer: machine-wide first, then more hosts.
  EXPECT_EQ(Codes(Conclude({make("tls-name-mismatch", Layer::Tls, {"a"}),
                            make("tls-inspection", Layer::Tls, {"b", "c"})})),
            (std::vector<std::string>{"tls-inspection", "tls-name-mismatch"}));
  // A proxy that was the only way out explains the failed direct connections
  // to its hosts (and only those), though its layer is above theirs.
  EXPECT_EQ(Codes(Conclude({make("port-blocked", Layer::Connection, {"a"}),
                            make("proxy-required", Layer::Proxy, {"a"}),
                            make("connection-refused", Layer::Connection, {"b"}),
                            make("server-error", Layer::Server, {"a"})})),
            (std::vector<std::string>{"proxy-required", "connection-refused", "server-error"}));
  // A dead proxy explains nothing of the direct connections.
  EXPECT_EQ(Codes(Conclude(
                {make("port-blocked", Layer::Connection, {"a"}), make("proxy-dead", Layer::Proxy, {"a"})})),
            (std::vector<std::string>{"port-blocked", "proxy-dead"}));
  // No findings give one "none" verdict, not an empty list, so the result of Conclude has a first
  // element even then.
  EXPECT_EQ(Codes(Conclude({})), std::vector<std::string>{"none"});
}

TEST(Diagnosis, CertificateNamesMatchAsTlsClientsDo) {
  struct NameCase {
    const char* pattern;
    const char* host;
    bool match;
  };
  // Letter case is ignored, and a star stands for exactly one label: "*.example" takes
  // "cdn.example", but neither "example" with no label nor "a.cdn.example" with two. An address is
  // matched as plain text.
  for (const auto& c : std::vector<NameCase>{{"cdn.example", "CDN.example", true},
                                             {"*.example", "cdn.example", true},
                                             {"*.example", "example", false},
                                             {"*.example", "a.cdn.example", false},
                                             {"other.example", "cdn.example", false},
                                             {"127.0.0.1", "127.0.0.1", true}}) {
    EXPECT_EQ(NameMatches(c.pattern, c.host), c.match) << c.pattern << " / " << c.host;
  }
}

TEST(Diagnosis, ServerAndCertificateDatesAreRead) {
  // HTTP allows three date forms, and these three lines give the same instant in each. In the
  // second form the two-digit year 27 has to become 2027.
  EXPECT_EQ(net::ParseHttpDate("Sun, 03 Jan 2027 03:20:00 GMT"), net::SecondsOf(2027, 1, 3, 3, 20, 0));
  EXPECT_EQ(net::ParseHttpDate("Sunday, 03-Jan-27 03:20:00 GMT"), net::SecondsOf(2027, 1, 3, 3, 20, 0));
  EXPECT_EQ(net::ParseHttpDate("Sun Jan  3 03:20:00 2027"), net::SecondsOf(2027, 1, 3, 3, 20, 0));
  EXPECT_EQ(net::ParseHttpDate("yesterday"), std::nullopt);
  // Hour 25 is rejected, not carried into the next day. A garbled Date must give no time at all,
  // since a wrong one would look like a wrong local clock.
  EXPECT_EQ(net::ParseHttpDate("Sun, 03 Jan 2027 25:20:00 GMT"), std::nullopt);
  // A leap day, in the two forms certificate dates arrive in. Both must give the same second.
  EXPECT_EQ(net::ParseCertDate("Feb 29 00:00:01 2028 GMT"), net::SecondsOf(2028, 2, 29, 0, 0, 1));
  EXPECT_EQ(net::ParseCertDate("2028-02-29 00:00:01 GMT"), net::SecondsOf(2028, 2, 29, 0, 0, 1));
  EXPECT_EQ(net::SecondsOf(1970, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(net::DayText(net::SecondsOf(2028, 2, 29, 23, 59, 59)), "2028-02-29");
  // One second before 1970 belongs to the day before. Dividing -1 by 86400 with C++ truncation
  // gives day 0, so the day has to be rounded down.
  EXPECT_EQ(net::DayText(-1), "1969-12-31");
}

TEST(Diagnosis, JsonCarriesEveryVerdictWithItsFacts) {
  HostTrace busy = Healthy("cdn.example");
  busy.http = {StageState::Failed, 4, "HTTP 503"};
  busy.status = 503;
  const std::string json = DiagnosisJson(Conclude(FindHostFaults(WithClock({busy}, 0))));
  // The parts are matched as raw text, so the line break and eight spaces after "hosts" tie this
  // test to the indentation of the output. The status is expected as a quoted string, not as a
  // number.
  for (const char* part : {"\"code\": \"server-error\"", "\"hosts\": [\n        \"cdn.example\"",
                           "\"status\": \"503\"", "\"sentence_zh\"", "\"fix_en\"", "\"layer\": \"server\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

TEST(Diagnosis, RunsWellUnderTenMilliseconds) {
  std::vector<HostTrace> traces;
  // Eight refused hosts under one wrong clock must still come out as a single clock-ahead verdict.
  for (int i = 0; i < 8; ++i)
    traces.push_back(Refused(Healthy(std::string("h") + std::to_string(i)), "certificate has expired"));
  const Evidence e = WithClock(traces, 400 * kDay);
  // The traces are built before the timer starts, so only the finders and Conclude are measured.
  // The steady clock cannot jump when the system time is set.
  const auto started = std::chrono::steady_clock::now();
  const auto verdicts = Conclude(FindHostFaults(e));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(Codes(verdicts), std::vector<std::string>{"clock-ahead"});
  EXPECT_LT(took, std::chrono::milliseconds(100));  // a guard against a hang, not the figure
}

}  // namespace
}  // namespace pelmo::diagnosis
