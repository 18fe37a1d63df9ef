// The machine's network findings on real broken networks: a "client"
// namespace whose default gateway is a "router" namespace over a veth pair;
// the router runs a DNS server (dnsmasq) and the plain-HTTP probe's server,
// and nft there drops or redirects. The gathering runs in a child process
// that has entered the client namespace, with a resolver configuration and a
// hosts file of the test's own mounted over the system's. Each topology gives
// its verdict and no other; the healthy one gives none.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diagnosis/conclude.hpp"
#include "diagnosis/finders.hpp"
#include "diagnosis/machine_network.hpp"
#include "net/dns_query.hpp"
#include "support/net_namespace.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {
namespace {

constexpr const char* kRouter = "198.51.100.1";
constexpr const char* kClient = "198.51.100.2";
constexpr const char* kRouter6 = "2001:db8:1::1";
constexpr const char* kClient6 = "2001:db8:1::2";
constexpr const char* kServer = "203.0.113.2";  // behind the router, with the layout's server
constexpr const char* kServerRouter = "203.0.113.1";
constexpr const char* kProductHost = "content.pelmo.test";

// Enters the network namespace `name` for the calling process (which must
// have one thread).
bool EnterNamespace(const std::string& name) {
  const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return ok;
}

// A child process stopped and reaped on destruction.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child& operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

struct Layout {
  std::string dns = "--address=/content.pelmo.test/198.51.100.1";  // dnsmasq's answer
  std::vector<std::string> router_rules;                           // nft commands in the router
  std::vector<std::string> client_commands;  // ip commands in the client after the healthy set-up
  std::vector<std::string> router_commands;
  std::string hosts_line;  // added to the client's hosts file
  std::string settled;     // a shell condition, in the client, that holds once the change took effect
  bool ipv6 = false;       // IPv6 addresses and a default route beside the IPv4 ones
  // A TLS server in a third namespace behind the router, whose link to the
  // client has a small MTU and which sends no "fragmentation needed".
  bool server_behind_small_mtu = false;
  // A TLS server in the router on 8443 whose certificate is for its own
  // name, "portal.example" (a sign-in page's, for redirected HTTPS).
  bool portal_tls = false;
};

// Runs `condition` until it holds, 10 s at most.
bool Settle(const std::string& condition) {
  for (int i = 0; i < 100; ++i) {
    if (Sh(condition) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class Topology {
 public:
  explicit Topology(const Layout& setup) : client_("pelmo-pc", true), router_("pelmo-rt", true) {
    if (!client_.ok() || !router_.ok()) return;
    const std::string c = client_.name(), r = router_.name();
    const std::vector<std::string> commands = {
        "ip -n " + c + " link add pc0 type veth peer name rt0 netns " + r,
        "ip -n " + c + " addr add " + kClient + "/24 dev pc0",
        "ip -n " + r + " addr add " + kRouter + "/24 dev rt0",
        "ip -n " + c + " link set pc0 up",
        "ip -n " + r + " link set rt0 up",
        "ip -n " + c + " route add default via " + kRouter,
    };
    for (const auto& command : commands) {
      if (Sh(command) != 0) {
        why_ = command;
        return;
      }
    }
    if (setup.ipv6) {
      for (const auto& command : {"ip -n " + c + " addr add " + kClient6 + "/64 dev pc0 nodad",
                                  "ip -n " + r + " addr add " + kRouter6 + "/64 dev rt0 nodad",
                                  "ip -n " + c + " -6 route add default via " + kRouter6}) {
        if (Sh(command) != 0) {
          why_ = command;
          return;
        }
      }
    }
    if (setup.server_behind_small_mtu && !StartServerBehindSmallMtu()) return;
    // The link carries packets once the kernel has seen its carrier.
    if (!Settle("ip netns exec " + c + " ping -c 1 -W 1 " + kRouter)) {
      why_ = "the router does not answer on the fresh link";
      return;
    }
    const std::string dir = dir_.str();
    if (router_.Exec("dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --user=root --bind-interfaces "
                     "--listen-address=" +
                     std::string(kRouter) + " --pid-file=" + dir + "/dnsmasq.pid " + setup.dns) != 0) {
      why_ = "dnsmasq did not start";
      return;
    }
    if (setup.portal_tls && !MakePortalCertificate()) return;
    if (!StartWebServers(setup.portal_tls)) return;
    for (const auto& rule : setup.router_rules) {
      if (router_.Exec("nft " + rule) != 0) {
        why_ = "nft " + rule;
        return;
      }
    }
    for (const auto& command : setup.router_commands) {
      if (Sh("ip -n " + r + " " + command) != 0) {
        why_ = command;
        return;
      }
    }
    for (const auto& command : setup.client_commands) {
      if (Sh("ip -n " + c + " " + command) != 0) {
        why_ = command;
        return;
      }
    }
    if (!setup.settled.empty() && !Settle("ip netns exec " + c + " sh -c '" + setup.settled + "'")) {
      why_ = "not settled: " + setup.settled;
      return;
    }
    std::ofstream(dir + "/resolv.conf") << "nameserver " << kRouter << "\n";
    std::ofstream(dir + "/hosts") << "127.0.0.1 localhost\n" << setup.hosts_line << "\n";
    ok_ = true;
  }
  ~Topology() {
    tls_ = Child();
    std::ifstream pid_file(dir_.str() + "/dnsmasq.pid");
    pid_t pid = 0;
    if (pid_file >> pid && pid > 0) ::kill(pid, SIGTERM);
  }
  Topology(const Topology&) = delete;
  Topology& operator=(const Topology&) = delete;

  [[nodiscard]] bool made() const { return client_.made() && router_.made(); }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] const std::string& why() const { return why_; }

  // Gathers and concludes in the client namespace; the codes one a line, then
  // "ms N" and the English sentences. With `trace_https` the product host's
  // HTTPS URL is traced there too, and two lines follow: "host faults: " and
  // "concluded: ", each with its codes.
  [[nodiscard]] std::string Diagnose(bool trace_https = false) const {
    const std::string out = dir_.str() + "/out.txt";
    std::cout.flush();  // the child must not write the parent's buffered output again
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string dir = dir_.str();
      if (!EnterNamespace(client_.name()) || ::unshare(CLONE_NEWNS) != 0 ||
          ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount((dir + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
          ::mount((dir + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        ::_exit(77);
      net::MachineNetworkOptions o;
      o.hosts = {kProductHost, "127.0.0.1"};
      o.endpoints = {{kProductHost, 80, false}, {kProductHost, 443, true}};
      o.hosts_file = "/etc/hosts";
      o.portal_url = std::string("http://") + kRouter + "/portal-probe";
      o.portal_answer = "204";
      o.make_echo = [] { return platform::MakeIcmpEcho(); };
      o.ask_dns = &net::AskDnsServer;
      const auto started = std::chrono::steady_clock::now();
      const auto facts = net::GatherMachineNetworkFacts(o);
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      const auto verdicts = diagnosis::FindMachineNetworkFaults(facts);
      std::ofstream file(out);
      for (const auto& v : verdicts) file << v.code << "\n";
      file << "ms " << ms.count() << "\n";
      for (const auto& v : verdicts) file << v.code << ": " << v.sentence_en << "\n";
      for (const auto& sf : facts.segments) {
        file << "handshake " << sf.address << ":" << sf.port << (sf.full.connected ? " connected" : "")
             << (sf.full.stalled ? " stalled" : "") << (sf.full.passed ? " passed" : "") << " "
             << sf.full.error << (sf.retried ? "; small segments" : "")
             << (sf.small.passed ? " passed " : " ") << sf.small.error << "\n";
      }
      if (trace_https) {
        net::TraceOptions to;
        to.limit = std::chrono::seconds(3);
        to.hosts_file = "/etc/hosts";
        diagnosis::Evidence evidence;
        evidence.traces = {net::TraceHost({std::string("https://") + kProductHost + "/", {}, false}, to)};
        evidence.now = std::time(nullptr);
        const auto host_faults = diagnosis::FindHostFaults(evidence);
        std::vector<diagnosis::Verdict> all = verdicts;
        all.insert(all.end(), host_faults.begin(), host_faults.end());
        file << "host faults:";
        for (const auto& v : host_faults) file << " " << v.code;
        file << "\nconcluded:";
        for (const auto& v : diagnosis::Conclude(all)) file << " " << v.code;
        file << "\n";
        for (const auto& v : host_faults) file << diagnosis::VerdictLine(v, false) << "\n";
      }
      file.close();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    return text.str();
  }

 private:
  // The probe's server on port 80 (its known answer, 204) and a sign-in
  // page's on 8081 (a redirect to its login page), in a child process that
  // has entered the router namespace. With `portal_tls` the sign-in page
  // answers the same on 8443 over TLS with its own certificate.
  bool StartWebServers(bool portal_tls) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    std::cout.flush();  // the child must not write the parent's buffered output again
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      if (!EnterNamespace(router_.name())) ::_exit(1);
      httplib::Server probe, portal;
      const std::string dir = dir_.str();
      httplib::SSLServer portal_tls_server((dir + "/portal.pem").c_str(), (dir + "/portal.key").c_str());
      probe.Get("/portal-probe", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
      for (httplib::Server* server : {&portal, static_cast<httplib::Server*>(&portal_tls_server)}) {
        server->Get("/login", [](const httplib::Request&, httplib::Response& res) {
          res.set_content("<html>sign in</html>", "text/html");
        });
        server->Get(".*", [](const httplib::Request&, httplib::Response& res) {
          res.status = 302;
          res.set_header("Location", std::string("http://") + kRouter + ":8081/login");
        });
      }
      if (!probe.bind_to_port("::", 80) || !portal.bind_to_port(kRouter, 8081)) ::_exit(1);
      if (portal_tls && !portal_tls_server.bind_to_port(kRouter, 8443)) ::_exit(1);
      std::thread second([&] { portal.listen_after_bind(); });
      std::thread third([&] {
        if (portal_tls) portal_tls_server.listen_after_bind();
      });
      if (::write(ready[1], "r", 1) != 1) ::_exit(1);
      probe.listen_after_bind();
      ::_exit(0);
    }
    ::close(ready[1]);
    web_ = Child(pid);
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    const bool up = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!up) why_ = "the web servers did not start";
    return up;
  }

  // The server's namespace behind the router: the router forwards, its link
  // to the client takes 1280 bytes, and the "fragmentation needed" it would
  // send the server is dropped, so the server's full-size segments vanish.
  bool StartServerBehindSmallMtu() {
    server_ = std::make_unique<NetNamespace>("pelmo-srv", true);
    if (!server_->ok()) {
      why_ = "no server namespace";
      return false;
    }
    const std::string r = router_.name(), v = server_->name(), dir = dir_.str();
    const std::vector<std::string> commands = {
        "ip -n " + r + " link add rt1 type veth peer name sv0 netns " + v,
        "ip -n " + r + " addr add " + kServerRouter + "/24 dev rt1",
        "ip -n " + v + " addr add " + kServer + "/24 dev sv0",
        "ip -n " + r + " link set rt1 up",
        "ip -n " + v + " link set sv0 up",
        "ip -n " + v + " route add default via " + kServerRouter,
        "ip -n " + r + " link set rt0 mtu 1280",
        "ip netns exec " + r + " sysctl -qw net.ipv4.ip_forward=1",
        "ip netns exec " + r + " nft add table inet mtu",
        "ip netns exec " + r + " nft 'add chain inet mtu out { type filter hook output priority 0; }'",
        "ip netns exec " + r +
            " nft add rule inet mtu out icmp type destination-unreachable icmp code frag-needed drop",
        // A certificate large enough that the server's first flight fills full-size segments.
        "openssl req -x509 -newkey rsa:4096 -nodes -keyout " + dir + "/tls.key -out " + dir +
            "/tls.pem -days 1 -subj /CN=content.pelmo.test",
    };
    for (const auto& command : commands) {
      if (Sh(command) != 0) {
        why_ = command;
        return false;
      }
    }
    std::cout.flush();  // the child must not write the parent's buffered output again
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string cert = dir + "/tls.pem", key = dir + "/tls.key";
      ::execlp("ip", "ip", "netns", "exec", v.c_str(), "openssl", "s_server", "-quiet", "-accept", "443",
               "-cert", cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    tls_ = Child(pid);
    if (!Settle("ip netns exec " + v + " ss -ltn | grep -q ':443 '")) {
      why_ = "the TLS server did not start";
      return false;
    }
    return true;
  }

  // The sign-in page's certificate, for "portal.example" alone.
  bool MakePortalCertificate() {
    const std::string dir = dir_.str();
    if (Sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + dir +
           "/portal.key -out " + dir + "/portal.pem -days 1 -subj /CN=portal.example -addext " +
           "subjectAltName=DNS:portal.example 2>/dev/null") != 0) {
      why_ = "no certificate for portal.example";
      return false;
    }
    return true;
  }

  TempDir dir_;
  NetNamespace client_;
  NetNamespace router_;
  std::unique_ptr<NetNamespace> server_;
  Child web_;
  Child tls_;
  bool ok_ = false;
  std::string why_;
};

std::string Codes(const std::string& diagnosis) { return diagnosis.substr(0, diagnosis.find("ms ")); }

TEST(MachineNetworkTopology, EachBrokenNetworkGivesItsVerdictAndNoOther) {
  const struct {
    const char* what;
    std::function<void(Layout&)> change;
    std::string codes;
  } cases[] = {
      {"healthy", [](Layout&) {}, ""},
      {"link down",
       [](Layout& l) {
         l.router_commands = {"link set rt0 down"};
         l.settled = "ip link show pc0 | grep -q NO-CARRIER";
       },
       "no-network\n"},
      {"only a link-local address",
       [](Layout& l) {
         l.client_commands = {"addr flush dev pc0", "addr add 169.254.5.5/16 dev pc0"};
       },
       "no-address\n"},
      {"no default route", [](Layout& l) { l.client_commands = {"route del default"}; }, "no-gateway\n"},
      {"a router that drops everything",
       [](Layout& l) {
         l.router_rules = {"add table inet f",
                           "'add chain inet f in { type filter hook input priority 0; policy drop; }'"};
       },
       "gateway-silent\n"},
      {"the DNS server silent",
       [](Layout& l) {
         l.router_rules = {"add table inet f", "'add chain inet f in { type filter hook input priority 0; }'",
                           "add rule inet f in udp dport 53 drop", "add rule inet f in tcp dport 53 drop"};
       },
       "dns-silent\n"},
      {"NXDOMAIN", [](Layout& l) { l.dns = "--address=/content.pelmo.test/"; }, "dns-nxdomain\n"},
      {"127.0.0.1 for the product's name",
       [](Layout& l) { l.dns = "--address=/content.pelmo.test/127.0.0.1"; }, "dns-wrong-address\n"},
      {"a hosts-file line", [](Layout& l) { l.hosts_line = "198.51.100.9 content.pelmo.test"; },
       "dns-wrong-address\n"},
      {"IPv6 dropped while IPv4 passes",
       [](Layout& l) {
         l.ipv6 = true;
         l.dns = "--address=/content.pelmo.test/198.51.100.1 --address=/content.pelmo.test/2001:db8:1::1";
         l.router_rules = {"add table ip6 f", "'add chain ip6 f in { type filter hook input priority 0; }'",
                           "add rule ip6 f in tcp dport 80 drop"};
       },
       "ipv6-broken\n"},
      {"a router hop with a small MTU that sends no fragmentation-needed",
       [](Layout& l) {
         l.server_behind_small_mtu = true;
         l.dns = "--address=/content.pelmo.test/203.0.113.2";
       },
       "mtu-blackhole\n"},
      {"a sign-in page",
       [](Layout& l) {
         l.router_rules = {"add table ip nat",
                           "'add chain ip nat pre { type nat hook prerouting priority -100; }'",
                           "add rule ip nat pre tcp dport 80 redirect to :8081"};
       },
       "captive-portal\n"},
  };
  for (const auto& c : cases) {
    Layout layout;
    c.change(layout);
    const Topology topology(layout);
    if (!topology.made()) GTEST_SKIP() << "cannot make a network namespace (needs root and ip)";
    ASSERT_TRUE(topology.ok()) << c.what << ": " << topology.why();
    const std::string diagnosis = topology.Diagnose();
    EXPECT_EQ(Codes(diagnosis), c.codes) << c.what << "\n" << diagnosis;
    std::cout << "[ " << c.what << " ] " << diagnosis;
  }
}

// The text after `label` on its line of `diagnosis`; "?" when no line has it.
std::string LineAfter(const std::string& diagnosis, const std::string& label) {
  const auto at = diagnosis.find(label);
  if (at == std::string::npos) return "?";
  const auto from = at + label.size();
  return diagnosis.substr(from, diagnosis.find('\n', from) - from);
}

// A sign-in page that takes HTTPS too: the product host's certificate is the
// page's, for another name, and the sign-in page alone is the verdict.
TEST(MachineNetworkTopology, ASignInPageThatTakesHttpsMakesTheOtherNameMoot) {
  Layout layout;
  layout.portal_tls = true;
  layout.router_rules = {"add table ip nat",
                         "'add chain ip nat pre { type nat hook prerouting priority -100; }'",
                         "add rule ip nat pre tcp dport 80 redirect to :8081",
                         "add rule ip nat pre tcp dport 443 redirect to :8443"};
  const Topology topology(layout);
  if (!topology.made()) GTEST_SKIP() << "cannot make a network namespace (needs root and ip)";
  ASSERT_TRUE(topology.ok()) << topology.why();
  const std::string diagnosis = topology.Diagnose(true);
  std::cout << diagnosis;
  EXPECT_EQ(Codes(diagnosis), "captive-portal\n") << diagnosis;
  EXPECT_EQ(LineAfter(diagnosis, "host faults: "), "tls-name-mismatch") << diagnosis;
  EXPECT_NE(diagnosis.find("names portal.example, not content.pelmo.test"), std::string::npos) << diagnosis;
  EXPECT_EQ(LineAfter(diagnosis, "concluded: "), "captive-portal") << diagnosis;
}

}  // namespace
}  // namespace pelmo::test
