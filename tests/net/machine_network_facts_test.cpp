// Gathering the machine's network facts: the sign-in page probe against the
// lab's plain-HTTP server (its known answer, a redirect, another page, no
// server), a hosts file of the test's own, and the bound on a resolver and
// echo runs that do not answer.
#include "net/machine_network_facts.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "diagnosis/machine_network.hpp"
#include "support/closed_port.hpp"
#include "support/fake_icmp.hpp"
#include "support/lab_process.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;

// A machine with one wired adapter, a gateway and a DNS server: only the
// probe, the names and the echo runs vary.
net::MachineNetworkOptions Options() {
  net::MachineNetworkOptions o;
  o.limit = std::chrono::milliseconds(2000);
  o.list_adapters = [] {
    platform::AdapterFacts eth;
    eth.name = "eth0";
    eth.up = true;
    eth.addresses = {"192.168.1.20"};
    eth.gateways = {"192.168.1.1"};
    return Result<std::vector<platform::AdapterFacts>>(std::vector<platform::AdapterFacts>{eth});
  };
  o.machine_dns_servers = [] {
    return Result<std::vector<std::string>>(std::vector<std::string>{"192.168.1.1"});
  };
  o.resolve = [](const std::string&) {
    return Result<std::vector<std::string>>(std::vector<std::string>{"198.51.100.7"});
  };
  o.make_echo = [] {
    return std::make_unique<FakeIcmp>(std::set<std::string>{"192.168.1.1", "198.51.100.7"});
  };
  o.hosts = {"content.example", "127.0.0.1", "localhost"};
  return o;
}

std::vector<std::string> Codes(const net::MachineNetworkFacts& facts) {
  std::vector<std::string> out;
  for (const auto& v : diagnosis::FindMachineNetworkFaults(facts)) out.push_back(v.code);
  return out;
}

class MachineNetworkFacts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lab_ = new Lab(); }
  static void TearDownTestSuite() {
    delete lab_;
    lab_ = nullptr;
  }
  void SetUp() override {
    if (!lab_->ok()) GTEST_SKIP() << "pelmo-lab did not start";
    lab_->Switch(json::object());
  }
  static std::string ProbeUrl() { return "http://" + lab_->ipweb() + "/portal-probe"; }
  static Lab* lab_;
};
Lab* MachineNetworkFacts::lab_ = nullptr;

TEST_F(MachineNetworkFacts, TheProbesKnownAnswerAndWhatASignInPageGives) {
  const struct {
    const char* what;
    json switches;
    std::string expected;
    long status;
    std::string location;
    std::vector<std::string> codes;
  } cases[] = {
      {"the known answer", json::object(), "204", 204, "", {}},
      {"a redirect to a login page, not followed",
       {{"ipweb", {{"/portal-probe", {{"redirect", "http://login.portal.example/login?from=probe"}}}}}},
       "204",
       302,
       "http://login.portal.example/login?from=probe",
       {"captive-portal"}},
      {"another page",
       {{"ipweb", {{"/portal-probe", {{"body", "<html>welcome</html>"}}}}}},
       "204",
       200,
       "",
       {"captive-portal"}},
      {"a known body", {{"ipweb", {{"/portal-probe", {{"body", "success"}}}}}}, "200 success", 200, "", {}},
  };
  for (const auto& c : cases) {
    lab_->Switch(c.switches);
    auto o = Options();
    o.portal_url = ProbeUrl();
    o.portal_answer = c.expected;
    const auto facts = net::GatherMachineNetworkFacts(o);
    EXPECT_TRUE(facts.portal.answered) << c.what << ": " << facts.portal.error;
    EXPECT_EQ(facts.portal.status, c.status) << c.what;
    EXPECT_EQ(facts.portal.location, c.location) << c.what;
    EXPECT_EQ(Codes(facts), c.codes) << c.what;
  }
}

// Nothing listens: no answer, so no sign-in page verdict.
TEST_F(MachineNetworkFacts, AProbeWithoutAnAnswerGivesNoVerdict) {
  auto o = Options();
  o.portal_url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/portal-probe";
  o.portal_answer = "204";
  const auto facts = net::GatherMachineNetworkFacts(o);
  EXPECT_FALSE(facts.portal.answered);
  EXPECT_FALSE(facts.portal.error.empty());
  EXPECT_EQ(Codes(facts), std::vector<std::string>{});
}

// Only names are looked up and searched in the hosts file; a line that
// names a product host is a verdict of its own.
TEST_F(MachineNetworkFacts, HostsFileLinesAndNamesOnly) {
  TempDir dir;
  const std::string hosts = dir.str() + "/hosts";
  std::ofstream(hosts) << "127.0.0.1 localhost\n# 127.0.0.2 content.example\n127.0.0.3 CONTENT.example\n";
  auto o = Options();
  o.hosts_file = hosts;
  const auto facts = net::GatherMachineNetworkFacts(o);
  ASSERT_EQ(facts.names.size(), 1U);
  EXPECT_EQ(facts.names[0].host, "content.example");
  EXPECT_EQ(facts.names[0].hosts_lines, std::vector<std::string>{"127.0.0.3 CONTENT.example"});
  const auto verdicts = diagnosis::FindMachineNetworkFaults(facts);
  ASSERT_EQ(verdicts.size(), 1U);
  EXPECT_EQ(verdicts[0].code, "dns-wrong-address");
  EXPECT_NE(verdicts[0].sentence_en.find("127.0.0.3 CONTENT.example"), std::string::npos)
      << verdicts[0].sentence_en;
}

// A facility that blocks until released, so a test sees the gathering end
// within its limit while the waits do not.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    open_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool released_ = false;
};

// A resolver that does not answer costs the limit and no more; an echo run
// that is never answered ends by its own limit (the facility's), and the
// silent gateway is a verdict when nothing beyond it answers.
TEST_F(MachineNetworkFacts, SilentResolverAndGatewayStayWithinTheLimit) {
  auto gate = std::make_shared<Gate>();
  auto o = Options();
  o.limit = std::chrono::milliseconds(1000);
  o.resolve = [gate](const std::string&) {
    gate->Wait();
    return Result<std::vector<std::string>>(Error{"released"});
  };
  o.make_echo = [] { return std::make_unique<FakeIcmp>(); };
  o.portal_url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/portal-probe";
  o.portal_answer = "204";
  const auto started = std::chrono::steady_clock::now();
  const auto facts = net::GatherMachineNetworkFacts(o);
  const auto took = std::chrono::steady_clock::now() - started;
  gate->Release();
  EXPECT_LT(took, std::chrono::seconds(5));
  ASSERT_EQ(facts.names.size(), 1U);
  EXPECT_FALSE(facts.names[0].answered);
  EXPECT_EQ(facts.gateway_echo.target, "192.168.1.1");
  EXPECT_TRUE(facts.gateway_echo.ran);
  EXPECT_EQ(facts.gateway_echo.sent, 3);
  EXPECT_EQ(facts.gateway_echo.received, 0);
  EXPECT_EQ(Codes(facts), std::vector<std::string>{"gateway-silent"});
}

// Hosts on this machine alone (local stand-ins): nothing is sent beyond it,
// and no machine-wide verdict is drawn.
TEST_F(MachineNetworkFacts, ProductOnThisMachineSendsNothingBeyondIt) {
  auto o = Options();
  o.hosts = {"127.0.0.1", "localhost", "::1"};
  auto echo_runs = std::make_shared<std::vector<std::string>>();
  o.make_echo = [echo_runs] {
    echo_runs->push_back("made");
    return std::make_unique<FakeIcmp>();
  };
  const auto facts = net::GatherMachineNetworkFacts(o);
  EXPECT_TRUE(facts.product_on_this_machine);
  EXPECT_TRUE(facts.gateway_echo.target.empty());
  EXPECT_TRUE(echo_runs->empty());
  EXPECT_TRUE(facts.names.empty());
  EXPECT_EQ(Codes(facts), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelmo::test
