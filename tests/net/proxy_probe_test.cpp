// The proxy probe: which proxies count as on, and what the probe learns of
// each against the lab's real content server and proxy and a loopback port
// nobody listens on.
#include "net/proxy_probe.hpp"

#include <gtest/gtest.h>

#include "support/closed_port.hpp"
#include "support/lab_process.hpp"
#include "support/lab_suite.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;

std::vector<std::string> Proxies(const std::vector<net::ProxyInUse>& in_use) {
  std::vector<std::string> out;
  for (const auto& p : in_use) out.push_back(p.sources + " " + p.proxy + (p.from_settings ? " *" : ""));
  return out;
}

platform::ProxySetup ProxyOn(std::optional<bool> on, std::string server,
                             std::vector<std::pair<std::string, std::string>> variables = {}) {
  platform::ProxySetup s;
  s.switch_on = on;
  s.server = std::move(server);
  s.variables = std::move(variables);
  return s;
}

TEST(ProxiesInUse, SwitchServerFormsAndVariables) {
  struct Case {
    const char* name;
    platform::ProxySetup setup;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"switch off: its server is not in use", ProxyOn(false, "127.0.0.1:3128"), {}},
      {"switch not set", ProxyOn(std::nullopt, "127.0.0.1:3128"), {}},
      {"switch on", ProxyOn(true, "127.0.0.1:3128"), {"Internet settings 127.0.0.1:3128 *"}},
      {"one server per scheme: https's",
       ProxyOn(true, "http=10.0.0.1:80;https=10.0.0.2:8443;ftp=10.0.0.3:21"),
       {"Internet settings 10.0.0.2:8443 *"}},
      {"one server per scheme, none for https: http's",
       ProxyOn(true, "ftp=10.0.0.3:21;http=10.0.0.1:8080"),
       {"Internet settings 10.0.0.1:8080 *"}},
      {"switch on without a server", ProxyOn(true, ""), {}},
      {"variables, each proxy once, credentials never shown",
       ProxyOn(true, "127.0.0.1:3128",
               {{"http_proxy", "http://127.0.0.1:3128"},
                {"https_proxy", "http://user:secret@10.1.1.1:8080"},
                {"ALL_PROXY", "socks5://10.2.2.2"},
                {"no_proxy", "localhost"}}),
       {"Internet settings, http_proxy 127.0.0.1:3128 *", "https_proxy 10.1.1.1:8080",
        "ALL_PROXY 10.2.2.2:1080"}},
      {"no port: the one libcurl takes (not the scheme's own)",
       ProxyOn(false, "", {{"http_proxy", "http://10.3.3.3"}, {"https_proxy", "https://10.4.4.4"}}),
       {"https_proxy 10.4.4.4:443", "http_proxy 10.3.3.3:1080"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Proxies(net::ProxiesInUse(c.setup)), c.expected) << c.name;
}

class ProxyProbe : public LabSuite {
 protected:
  static net::ProxyFacts Probe(const platform::ProxySetup& setup) {
    net::ProxyProbeOptions options;
    options.ca_file = lab_->ca_file();
    options.limit = std::chrono::seconds(5);
    return net::ProbeProxies(setup, "https://" + lab_->content() + "/webs/pro/pl_windows/0.9.9.40_beta",
                             options);
  }
  static std::string LabProxy() { return lab_->proxy_url().substr(std::string("http://").size()); }
};

TEST_F(ProxyProbe, NoProxyOnSendsNothing) {
  const auto facts = Probe(ProxyOn(false, LabProxy()));
  EXPECT_TRUE(facts.probes.empty());
  EXPECT_FALSE(facts.direct_probed);
  EXPECT_EQ(facts.content_host, lab_->content());
  EXPECT_TRUE(lab_->ProxyRequests().empty());
}

TEST_F(ProxyProbe, WorkingAndDeadProxiesAndTheDirectWay) {
  const std::string dead = "127.0.0.1:" + std::to_string(ClosedPort());
  const auto facts = Probe(ProxyOn(true, LabProxy(), {{"https_proxy", "http://user:pw@" + dead}}));
  ASSERT_EQ(facts.probes.size(), 2U);
  EXPECT_TRUE(facts.direct_probed);
  EXPECT_TRUE(facts.direct_answers) << facts.direct_failure;

  const auto& working = facts.probes[0];
  EXPECT_EQ(working.in_use.proxy, LabProxy());
  EXPECT_TRUE(working.accepts) << working.connect_error;
  EXPECT_EQ(working.connect_status, 200);
  EXPECT_TRUE(working.content_answers) << working.failure;
  EXPECT_EQ(lab_->ProxyRequests(), std::vector<std::string>{"CONNECT " + lab_->content() + " HTTP/1.1"});

  const auto& gone = facts.probes[1];
  EXPECT_EQ(gone.in_use.proxy, dead);
  EXPECT_FALSE(gone.accepts);
  EXPECT_NE(gone.connect_error.find("refused"), std::string::npos) << gone.connect_error;
  EXPECT_FALSE(gone.content_answers);
}

TEST_F(ProxyProbe, ProxyThatWantsALogin) {
  lab_->Switch({{"proxy", {{"refuse", 407}}}});
  const auto facts = Probe(ProxyOn(true, LabProxy()));
  ASSERT_EQ(facts.probes.size(), 1U);
  EXPECT_TRUE(facts.probes[0].accepts);
  EXPECT_EQ(facts.probes[0].connect_status, 407);
  EXPECT_FALSE(facts.probes[0].content_answers);
  EXPECT_TRUE(facts.direct_answers);
}

}  // namespace
}  // namespace pelmo::test
