// The connection trace against the lab's real servers, a port nobody listens
// on, a name that does not resolve, a hosts file of the test's own (in a
// mount namespace) and a port whose packets are dropped (in a network
// namespace).
#include "net/trace.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "net/trace_text.hpp"
#include "support/closed_port.hpp"
#include "support/lab_process.hpp"
#include "support/lab_suite.hpp"
#include "support/net_namespace.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {
namespace {

using net::FailureKind;
using net::StageState;
using net::TraceLanguage;
using nlohmann::json;

std::string PortOf(const std::string& host_port) { return host_port.substr(host_port.rfind(':') + 1); }

std::string Describe(const net::HostTrace& t) {
  return net::TraceLine(t, TraceLanguage::English) + "\n" + net::TraceBlock(t);
}

class Trace : public LabSuite {
 protected:
  static net::TraceOptions Options() {
    net::TraceOptions options;
    options.ca_file = lab_->ca_file();
    options.limit = std::chrono::seconds(5);
    return options;
  }
};

TEST_F(Trace, EveryStageOfAnHttpsPageThatWorks) {
  const auto t =
      net::TraceHost({"https://" + lab_->content() + "/webs/pro/pl_windows/0.9.9.40_beta", {}}, Options());
  EXPECT_EQ(t.FirstProblem(), nullptr) << Describe(t);
  EXPECT_EQ(t.host, "127.0.0.1");
  EXPECT_EQ(t.addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(t.connected_to, lab_->content());
  EXPECT_EQ(t.tls.state, StageState::Passed);
  EXPECT_EQ(t.tls_version, "1.3");
  EXPECT_EQ(t.issuer, "pelmo-lab throwaway CA");
  EXPECT_EQ(t.subject, "localhost");
  EXPECT_TRUE(t.verified);
  EXPECT_FALSE(t.not_after.empty());
  // The certificate's names and dates, and the server's Date, for the
  // diagnosis.
  EXPECT_EQ(t.cert_names, (std::vector<std::string>{"localhost", "127.0.0.1", "0:0:0:0:0:0:0:1"}))
      << Describe(t);
  EXPECT_LT(t.cert_not_before, t.local_time);
  EXPECT_GT(t.cert_not_after, t.local_time);
  EXPECT_NE(t.server_time, 0) << t.server_date;
  EXPECT_LE(std::llabs(t.server_time - t.local_time), 2);
  EXPECT_EQ(t.status, 200);
  EXPECT_EQ(t.http.state, StageState::Passed);
  const std::string line = net::TraceLine(t, TraceLanguage::Chinese);
  EXPECT_EQ(line.rfind("连接诊断 127.0.0.1: 解析 ", 0), 0U) << line;
  EXPECT_NE(line.find(" ms [127.0.0.1]; 连接 " + lab_->content() + " "), std::string::npos) << line;
  EXPECT_NE(line.find("; TLS 1.3 颁发者 pelmo-lab throwaway CA; HTTP 200 "), std::string::npos) << line;
}

// Each failing stage: what the trace says about it, in its fields, its log
// line and its one sentence.
struct FailCase {
  const char* name;
  std::function<net::TraceTarget(const Lab&)> target;
  std::function<void(const Lab&, net::TraceOptions&)> arrange;
  const net::Stage net::HostTrace::*stage;
  FailureKind failure;
  std::string line_has;    // in the English log line
  std::string reason_has;  // in the English sentence
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class TraceFailure : public Trace, public ::testing::WithParamInterface<FailCase> {};

TEST_P(TraceFailure, NamesTheStageAndItsReason) {
  const FailCase& c = GetParam();
  net::TraceOptions options = Options();
  if (c.arrange) c.arrange(*lab_, options);
  const auto t = net::TraceHost(c.target(*lab_), options);
  ASSERT_NE(t.FirstProblem(), nullptr) << Describe(t);
  EXPECT_EQ(t.FirstProblem(), &(t.*c.stage)) << Describe(t);
  EXPECT_EQ((t.*c.stage).state, StageState::Failed) << Describe(t);
  EXPECT_EQ(t.failure, c.failure) << Describe(t);
  const std::string line = net::TraceLine(t, TraceLanguage::English);
  EXPECT_NE(line.find(c.line_has), std::string::npos) << line;
  const std::string reason = net::TraceReason(t, TraceLanguage::English);
  EXPECT_NE(reason.find(c.reason_has), std::string::npos) << reason;
  std::cout << "  " << net::TraceLine(t, TraceLanguage::Chinese) << "\n  " << line << "\n  " << reason
            << "\n";
}

const std::string kClosed = std::to_string(ClosedPort());

INSTANTIATE_TEST_SUITE_P(
    Stages, TraceFailure,
    ::testing::Values(
        FailCase{"NameThatDoesNotResolve",
                 [](const Lab&) {
                   return net::TraceTarget{"https://pelmo-trace.invalid/x", {}};
                 },
                 nullptr, &net::HostTrace::lookup, FailureKind::Other,
                 "connection trace pelmo-trace.invalid: lookup failed: ",
                 "The name pelmo-trace.invalid could not be looked up"},
        FailCase{"PortThatRefuses",
                 [](const Lab&) {
                   return net::TraceTarget{"http://127.0.0.1:" + kClosed + "/web/pro/", {}};
                 },
                 nullptr, &net::HostTrace::connect, FailureKind::Refused,
                 "; connect 127.0.0.1:" + kClosed + " failed: Connection refused",
                 "The connection to 127.0.0.1:" + kClosed + " was refused"},
        FailCase{
            "CertificateFromACaNotTrusted",
            [](const Lab& lab) {
              return net::TraceTarget{"https://" + lab.content() + "/webs/pro/pl_windows/0.9.9.40_beta", {}};
            },
            // The system's CAs alone: the lab's own CA is not among them.
            [](const Lab&, net::TraceOptions& o) { o.ca_file = "/etc/ssl/certs/ca-certificates.crt"; },
            &net::HostTrace::tls, FailureKind::Untrusted,
            "; TLS 1.3 failed: SSL certificate problem: unable to get local issuer certificate; issuer "
            "pelmo-lab "
            "throwaway CA not trusted",
            "The certificate of 127.0.0.1 did not verify (SSL certificate problem: unable to get local "
            "issuer "
            "certificate); issued by 'pelmo-lab throwaway CA'"},
        FailCase{"ServerAnswers503",
                 [](const Lab& lab) {
                   lab.Switch({{"ipweb", {{"/web/pro/", {{"status", 503}, {"body", "busy"}}}}}});
                   return net::TraceTarget{"http://" + lab.ipweb() + "/web/pro/", {}};
                 },
                 nullptr, &net::HostTrace::http, FailureKind::Other, "; HTTP 503 ",
                 "answered HTTP 503: the fault is on the server itself"},
        FailCase{"ProxyThatRefusesTheTunnel",
                 [](const Lab& lab) {
                   lab.Switch({{"proxy", {{"refuse", 407}}}});
                   return net::TraceTarget{"https://" + lab.content() + "/webs/pro/pl_windows/0.9.9.40_beta",
                                           {net::TraceRoute::Kind::Proxy, lab.proxy_url()}};
                 },
                 nullptr, &net::HostTrace::proxy_stage, FailureKind::ProxyRefused,
                 "; proxy 127.0.0.1:", "did not pass the connection on to 127.0.0.1: CONNECT answered 407"}),
    [](const auto& p) { return std::string(p.param.name); });

// A proxy in the route that works: the trace names it (host and port, never
// its user and password) and what it answered to CONNECT; the connection it
// reports is the one to the proxy.
TEST_F(Trace, NamesTheProxyInTheRouteWithoutItsCredentials) {
  const std::string proxy = lab_->proxy_url();  // http://127.0.0.1:PORT
  const std::string with_user = "http://support:s3cr3t-pw@" + proxy.substr(std::string("http://").size());
  const auto t = net::TraceHost({"https://" + lab_->content() + "/webs/pro/pl_windows/0.9.9.40_beta",
                                 {net::TraceRoute::Kind::Proxy, with_user}},
                                Options());
  EXPECT_EQ(t.FirstProblem(), nullptr) << Describe(t);
  const std::string host_port = proxy.substr(std::string("http://").size());
  EXPECT_EQ(t.proxy, host_port);
  EXPECT_EQ(t.proxy_status, 200);
  EXPECT_EQ(t.connected_to, host_port);
  EXPECT_EQ(t.status, 200);
  const std::string line = net::TraceLine(t, TraceLanguage::Chinese);
  EXPECT_NE(line.find("; 代理 " + host_port + " CONNECT 200; TLS 1.3 颁发者 pelmo-lab throwaway CA"),
            std::string::npos)
      << line;
  for (const std::string& text : {line, net::TraceLine(t, TraceLanguage::English), net::TraceBlock(t)}) {
    EXPECT_EQ(text.find("s3cr3t-pw"), std::string::npos) << text;
    EXPECT_EQ(text.find("support:"), std::string::npos) << text;
  }
  std::cout << "  " << line << "\n";
}

// Hosts traced together run in parallel: one whose server holds every
// request for longer than the limit does not hold up the others, and the
// whole call ends at the limit.
TEST_F(Trace, HostsAreTracedTogetherWithinOneLimit) {
  lab_->Switch({{"reference", {{"*", {{"delay_ms", 4000}}}}}});
  net::TraceOptions options = Options();
  options.limit = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  const auto traces = net::TraceHosts({{"https://" + lab_->reference() + "/", {}},
                                       {"https://" + lab_->reference() + "/", {}},
                                       {"http://" + lab_->ipweb() + "/web/pro/", {}}},
                                      options);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(traces.size(), 3U);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(traces[i].http.state, StageState::Failed) << Describe(traces[i]);
    EXPECT_EQ(traces[i].failure, FailureKind::TimedOut) << Describe(traces[i]);
  }
  EXPECT_EQ(traces[2].FirstProblem(), nullptr) << Describe(traces[2]);
  EXPECT_EQ(traces[2].status, 200);
  EXPECT_LT(took, std::chrono::milliseconds(3500));  // two serial waits would take 4 s
}

// The address list comes from the system resolver on a thread of its own;
// a resolver that never answers makes the list unknown, and the trace still
// ends (the resolver is released only after it has).
TEST_F(Trace, ResolverThatHangsLeavesTheListUnknown) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  net::TraceOptions options = Options();
  options.limit = std::chrono::seconds(1);
  options.resolve = [gate](const std::string&) -> Result<std::vector<std::string>> {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
    return std::vector<std::string>{"192.0.2.1"};
  };
  const auto t = net::TraceHost({"http://" + lab_->ipweb() + "/web/pro/", {}}, options);
  {
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_TRUE(t.addresses.empty());
  EXPECT_EQ(t.addresses_unknown, "the resolver gave no answer within 1000 ms");
  EXPECT_EQ(t.status, 200) << Describe(t);
  EXPECT_NE(net::TraceLine(t, TraceLanguage::English)
                .find("[unknown (the resolver gave no answer within 1000 ms)]"),
            std::string::npos);
}

// ---- A hosts file of the test's own ----------------------------------------

// The hosts file points a product host at an address where nothing listens:
// the trace lists the address the hosts file gave, names the line, and its
// sentence says so. The file is mounted over /etc/hosts in a mount
// namespace of a child process.
TEST_F(Trace, HostsFileThatPointsAHostElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting over /etc/hosts needs root";
  TempDir dir;
  const std::string hosts = dir.str() + "/hosts";
  const std::string out = dir.str() + "/out.txt";
  std::ofstream(hosts)
      << "127.0.0.1 localhost\n# a comment naming pelmo-content.test\n127.0.0.3 pelmo-content.test\n";
  const std::string port = PortOf(lab_->ipweb());
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(77);
    }
    net::TraceOptions options = Options();
    options.hosts_file = "/etc/hosts";
    const auto t = net::TraceHost({"http://pelmo-content.test:" + port + "/web/pro/", {}}, options);
    std::ofstream(out) << (t.addresses == std::vector<std::string>{"127.0.0.3"} ? "addresses ok\n"
                                                                                : "addresses bad\n")
                       << (t.failure == FailureKind::Refused ? "refused\n" : "not refused\n")
                       << net::TraceLine(t, TraceLanguage::English) << "\n"
                       << net::TraceReason(t, TraceLanguage::English) << "\n";
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::stringstream got;
  got << std::ifstream(out).rdbuf();
  const std::string text = got.str();
  EXPECT_EQ(text.rfind("addresses ok\nrefused\n", 0), 0U) << text;
  EXPECT_NE(text.find("lookup "), std::string::npos) << text;
  EXPECT_NE(text.find(" ms [127.0.0.3] (hosts file: 127.0.0.3 pelmo-content.test); connect 127.0.0.3:" +
                      port + " failed: Connection refused"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("was refused: nothing listens there or a firewall rejects it (the hosts file points "
                      "pelmo-content.test at: 127.0.0.3 pelmo-content.test)"),
            std::string::npos)
      << text;
  std::cout << text;
}

// ---- A port whose packets are dropped ----------------------------------------

// A network namespace of the test's own with loopback up, where packets to
// one TCP port are dropped: a firewall that drops port 443.
class DroppedPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_.emplace("pelmo-trace", true);
    if (!ns_->ok()) GTEST_SKIP() << "cannot create a network namespace (need root and ip)";
    if (!ns_->Drop("tcp dport 443")) GTEST_SKIP() << "nft is not usable in the namespace";
  }
  template <class Body>
  void InNamespace(Body body) {
    ns_->Run(body);
  }
  std::optional<test::NetNamespace> ns_;
};

TEST_F(DroppedPort, ConnectTimesOutWithinTheTraceLimit) {
  InNamespace([] {
    net::TraceOptions options;
    options.limit = std::chrono::seconds(2);
    const auto started = std::chrono::steady_clock::now();
    const auto t = net::TraceHost({"https://127.0.0.1/webs/pro/pl_windows/0.9.9.40_beta", {}}, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(t.FirstProblem(), &t.connect) << Describe(t);
    EXPECT_EQ(t.failure, FailureKind::TimedOut) << Describe(t);
    EXPECT_EQ(t.connected_to, "127.0.0.1:443");
    EXPECT_EQ(net::TraceReason(t, TraceLanguage::English),
              "The connection to 127.0.0.1:443 timed out: a firewall may be blocking it");
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    std::cout << "  " << net::TraceLine(t, TraceLanguage::Chinese) << "\n  "
              << net::TraceLine(t, TraceLanguage::English) << "\n  "
              << net::TraceReason(t, TraceLanguage::Chinese) << "\n";
  });
}

}  // namespace
}  // namespace pelmo::test
