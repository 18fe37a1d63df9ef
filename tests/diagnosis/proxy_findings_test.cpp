// The proxy findings from the probe's facts: which code each kind of proxy
// gives, and what its sentence and evidence say.
#include "diagnosis/proxy_findings.hpp"

#include <gtest/gtest.h>

namespace pelmo::diagnosis {
namespace {

// A proxy set in the Internet settings at 127.0.0.1:3128 and what the probes
// found through it and directly.
struct ProbeCase {
  const char* name;
  bool accepts;
  // Zero stands for no CONNECT answer at all, as in the rows where the proxy accepts no
  // connection.
  int connect_status;
  bool through;  // the content host answered through the proxy
  bool direct;   // the content host answered directly
  // The expected codes, in order; an empty list means the facts must give no finding. Facts() does
  // not read it, so the tests that call Facts() directly leave it empty.
  std::vector<std::string> codes;
};

// Turns a case into facts with exactly one probe, of a proxy from the Internet settings, and with
// the direct attempt made. The error texts follow from the flags: accepts false gives "Connection
// refused" for both connect_error and failure, and through true leaves failure empty. Tests change
// the returned copy for states a case cannot express, such as put_back.
net::ProxyFacts Facts(const ProbeCase& c) {
  net::ProxyFacts f;
  f.setup.switch_on = true;
  f.setup.server = "127.0.0.1:3128";
  f.setup.bypass = "<local>";
  f.content_host = "content.example:443";
  net::ProxyProbe p;
  p.in_use = {"Internet settings", true, "127.0.0.1:3128", "127.0.0.1:3128"};
  p.accepts = c.accepts;
  p.connect_error = c.accepts ? "" : "Connection refused";
  p.connect_status = c.connect_status;
  p.content_answers = c.through;
  // An accepting proxy that lets nothing through gets the 407 text whatever its status, so the 403
  // and 502 rows carry it too. They expect no code, so they pass only if the finding goes by
  // connect_status and not by this text.
  p.failure = c.through ? "" : (c.accepts ? "CONNECT answered 407" : "Connection refused");
  f.probes.push_back(p);
  f.direct_probed = true;
  f.direct_answers = c.direct;
  f.direct_failure = c.direct ? "" : "no answer within 1000 ms";
  f.switched_off = true;
  return f;
}

// Keeps order and duplicates, so comparing with a case's list also catches a code given twice.
std::vector<std::string> Codes(const std::vector<Verdict>& verdicts) {
  std::vector<std::string> out;
  for (const auto& v : verdicts) out.push_back(v.code);
  return out;
}

TEST(ProxyFindings, EachKindOfProxyGivesItsCode) {
  // The direct result matters only where the proxy works: status 200 gives proxy-required when
  // direct fails and nothing when it answers. A dead proxy, or one answering 407, gets its code
  // either way, and a refusal with 403 or 502 gets none.
  const ProbeCase cases[] = {
      {"works, not needed", true, 200, true, true, {}},
      {"dead, direct works", false, 0, false, true, {"proxy-dead"}},
      {"dead, direct fails too", false, 0, false, false, {"proxy-dead"}},
      {"wants a login", true, 407, false, true, {"proxy-auth"}},
      {"wants a login, no way out", true, 407, false, false, {"proxy-auth"}},
      {"only way out", true, 200, true, false, {"proxy-required"}},
      {"accepts, refuses CONNECT, direct works", true, 403, false, true, {}},
      {"accepts, refuses CONNECT, no way out", true, 502, false, false, {}},
  };
  for (const auto& c : cases) {
    const auto verdicts = FindProxyFaults(Facts(c));
    EXPECT_EQ(Codes(verdicts), c.codes) << c.name;
    // Runs only for rows that expect a code; the empty rows are checked by the comparison above
    // alone.
    for (const auto& v : verdicts) {
      EXPECT_EQ(v.layer, Layer::Proxy) << c.name;
      // The facts hold "content.example:443"; the verdict must name the host without its port.
      EXPECT_EQ(v.hosts, std::vector<std::string>{"content.example"}) << c.name;
      EXPECT_NE(v.sentence_en.find("127.0.0.1:3128"), std::string::npos) << c.name << ": " << v.sentence_en;
      EXPECT_NE(v.sentence_zh.find("127.0.0.1:3128"), std::string::npos) << c.name << ": " << v.sentence_zh;
      EXPECT_FALSE(v.fix_en.empty() || v.fix_zh.empty()) << c.name;
    }
  }
}

TEST(ProxyFindings, NoProxyOnNoProbeNoFinding) {
  net::ProxyFacts f;
  f.setup.switch_on = false;
  f.content_host = "content.example:443";
  // The probes list is empty here, and stays so for the second check.
  EXPECT_TRUE(FindProxyFaults(f).empty());
  // Direct failing without any proxy is no proxy's fault.
  f.direct_probed = true;
  f.direct_failure = "Connection refused";
  EXPECT_TRUE(FindProxyFaults(f).empty());
}

TEST(ProxyFindings, SentencesCarryTheEvidence) {
  auto dead = Facts({"dead", false, 0, false, true, {}});
  // at(0) throws when there is no verdict, so a missing finding fails the test instead of reading
  // past the end.
  const auto d = FindProxyFaults(dead).at(0);
  EXPECT_EQ(d.sentence_en,
            "The proxy that was on, 127.0.0.1:3128 (Internet settings), accepts no connection: Connection "
            "refused.");
  EXPECT_EQ(d.fix_en, "The tool switched it off; if an accelerator or VPN set it, quit that program");

  const auto a = FindProxyFaults(Facts({"auth", true, 407, false, true, {}})).at(0);
  EXPECT_NE(a.sentence_en.find("answered 407"), std::string::npos) << a.sentence_en;
  EXPECT_NE(a.sentence_zh.find("407"), std::string::npos) << a.sentence_zh;
  EXPECT_EQ(a.fix_en, "Enter the proxy's login in the system settings, or ask the network's administrator");

  auto required = Facts({"required", true, 200, true, false, {}});
  auto r = FindProxyFaults(required).at(0);
  EXPECT_NE(r.sentence_en.find("no answer within 1000 ms"), std::string::npos) << r.sentence_en;
  EXPECT_EQ(r.sentence_en.find("back on"), std::string::npos) << "the switch was not put back";
  // The same facts with only this flag changed, so the sentence about switching back on and the
  // new fact below must come from it.
  required.put_back = true;
  r = FindProxyFaults(required).at(0);
  EXPECT_NE(r.sentence_en.find("the tool switched the proxy back on"), std::string::npos) << r.sentence_en;
  EXPECT_NE(r.sentence_zh.find("恢复为开启"), std::string::npos) << r.sentence_zh;
  EXPECT_EQ(r.fix_en, "Keep the proxy on");
  const std::pair<std::string, std::string> afterwards{"proxy switch afterwards",
                                                       "switched off, then back on"};
  // Name and value must both match exactly, wherever the pair stands in the list.
  EXPECT_NE(std::find(r.facts.begin(), r.facts.end(), afterwards), r.facts.end());
}

// The tool switches off only the Internet settings' proxy: a dead proxy of a
// variable, or a switch the tool could not turn off, asks the user to act.
TEST(ProxyFindings, DeadProxyFixSaysWhoSwitchesItOff) {
  auto f = Facts({"dead", false, 0, false, true, {}});
  f.switched_off = false;
  // rfind with position 0 matches only at the start, so this checks how the fix begins and leaves
  // its ending free.
  EXPECT_EQ(FindProxyFaults(f).at(0).fix_en.rfind("Switch the proxy off in the system settings", 0), 0U);
  // The third value carries a login and the fourth is the same proxy without it. The checks below
  // want the login in neither the facts nor the sentence. switched_off is still false from the
  // step above.
  f.probes[0].in_use = {"https_proxy", false, "http://u:p@127.0.0.1:3128", "127.0.0.1:3128"};
  const auto v = FindProxyFaults(f).at(0);
  EXPECT_EQ(v.fix_en.rfind("Remove the variable https_proxy", 0), 0U) << v.fix_en;
  for (const auto& [name, value] : v.facts) EXPECT_EQ(value.find("u:p"), std::string::npos) << name;
  EXPECT_EQ(v.sentence_en.find("u:p"), std::string::npos);
}

}  // namespace
}  // namespace pelmo::diagnosis
