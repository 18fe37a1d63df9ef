// The proxy as the automatic check finds it, with real proxies: Debian's
// tinyproxy (a proxy that wants a login; the only way out of a network
// namespace whose direct connections nft drops), a loopback port nobody
// listens on (a dead proxy), and the lab's content server. The Internet
// settings are a fake registry; everything else is real.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/checks/dns_proxy.hpp"
#include "app/core/app_info.hpp"
#include "diagnosis/proxy_findings.hpp"
#include "net/proxy_probe.hpp"
#include "net/targets.hpp"
#include "net/trace.hpp"
#include "support/closed_port.hpp"
#include "support/lab_process.hpp"
#include "support/net_namespace.hpp"
#include "support/recording_widgets.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {
namespace {

using platform::RegRoot;

constexpr char kLogin[] = "pelmo";
constexpr char kPassword[] = "s3cret-proxy-word";

// tinyproxy on 127.0.0.1 (inside `netns` when it is not empty), running as
// nobody once it listens; with `basic_auth` it answers 407 to a request
// without that login. Stopped on destruction.
class TinyProxy {
 public:
  TinyProxy(const std::string& netns, bool basic_auth) : port_(ClosedPort()) {
    std::ofstream(dir_ / "tinyproxy.conf")
        << "User nobody\nGroup nogroup\nPort " << port_
        << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 20\nAllow 127.0.0.1\n"
        << (basic_auth ? std::string("BasicAuth ") + kLogin + " " + kPassword + "\n" : std::string());
    const std::string exec = netns.empty() ? std::string() : "ip netns exec " + netns + " ";
    if (std::system(("command -v tinyproxy >/dev/null && " + exec + "tinyproxy -d -c " +
                     (dir_ / "tinyproxy.conf") + " >" + (dir_ / "tinyproxy.log") + " 2>&1 & echo $! >" +
                     (dir_ / "pid"))
                        .c_str()) != 0)
      return;
    pid_ = std::atoi(ReadFile(dir_ / "pid").c_str());
    for (int i = 0; i < 100 && !ok_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ok_ = ReadFile(dir_ / "tinyproxy.log").find("Now running as user") != std::string::npos;
    }
  }
  ~TinyProxy() {
    if (pid_ > 0) std::system(("kill " + std::to_string(pid_) + " 2>/dev/null").c_str());
  }
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  TempDir dir_;
  int port_;
  int pid_ = -1;
  bool ok_ = false;
};

std::string PortOf(const std::string& host_port) { return host_port.substr(host_port.rfind(':') + 1); }

std::string VerdictLine(const diagnosis::Verdict& v) {
  return v.code + ": " + v.sentence_en + " — " + v.fix_en;
}

// The automatic check against `lab` with the Internet settings' proxy on at
// `proxy`; a 1 s limit for every connection. The facts the probe gave are
// kept in `probed`.
struct ProxyCheck {
  ProxyCheck(const Lab& lab, const std::string& proxy) {
    t.UseLab(lab);
    t.net->route.TimeToOut = std::chrono::seconds(1);
    auto& key = t.os.reg.At(RegRoot::CurrentUser, app::kInternetSettingsKey);
    key.values["ProxyEnable"] = FakeDword{1};
    key.values["ProxyServer"] = proxy;
    // The failed steps are traced as the tool traces them, so their verdicts
    // meet the proxy's.
    t.env.Trace = [ca = lab.ca_file()](const net::TraceTarget& target) {
      net::TraceOptions options = net::DefaultTraceOptions(ca);
      options.limit = std::chrono::seconds(2);
      return net::TraceHost(target, options);
    };
    t.env.ProbeProxies = [this, ca = lab.ca_file()](const platform::ProxySetup& setup,
                                                    const std::string& url) {
      net::ProxyProbeOptions options;
      options.limit = std::chrono::seconds(1);
      options.ca_file = ca;
      probed = net::ProbeProxies(setup, url, options);
      return probed;
    };
  }

  // Runs the check; the card's rows.
  std::vector<std::pair<std::string, std::string>> Run() {
    RecordingLabel label;
    RecordingView view;
    app::AppInfo info{{}, &label, nullptr, &view, &t.env};
    info.Check();
    EXPECT_EQ(view.cards.size(), 1U);
    shown = view.verdicts;
    return view.cards.empty() ? std::vector<std::pair<std::string, std::string>>{} : view.cards.back().rows;
  }

  [[nodiscard]] platform::ProxySetup Switch() { return platform::ReadProxySetup(t.os.reg); }

  // Every connection of the check gives up after 1 s.
  const ScopedEnv connect_limit{{{"PELMO_CONNECT_TIMEOUT_MS", "1000"}}};
  TestServices t;
  net::ProxyFacts probed;
  std::vector<std::string> shown;  // the verdict lines under the card
};

bool HasRow(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& item,
            const std::string& status) {
  return std::find(rows.begin(), rows.end(), std::make_pair(item, status)) != rows.end();
}

// Direct connections to the content host are dropped, tinyproxy (not root)
// reaches it: the check switches the proxy off, finds it was the only way
// out and switches it back on at the end; a dead proxy there stays off.
TEST(ProxyCheckE2e, OnlyWayOutIsSwitchedBackOnADeadProxyIsNot) {
  NetNamespace ns("pelmo-proxy", true);
  if (!ns.ok()) GTEST_SKIP() << "cannot make a network namespace (needs root and ip)";
  ns.Run([&] {
    Lab lab;
    ASSERT_TRUE(lab.ok()) << "pelmo-lab did not start";
    TinyProxy proxy(ns.name(), false);
    if (!proxy.ok()) GTEST_SKIP() << "tinyproxy did not start (scripts/install-deps installs tinyproxy-bin)";
    ASSERT_EQ(ns.Exec("nft add table inet pelmo"), 0);
    ASSERT_EQ(ns.Exec("nft 'add chain inet pelmo out { type filter hook output priority 0; }'"), 0);
    ASSERT_EQ(
        ns.Exec("nft add rule inet pelmo out tcp dport " + PortOf(lab.content()) + " meta skuid 0 drop"), 0);

    ProxyCheck check(lab, proxy.address());
    const auto rows = check.Run();
    EXPECT_TRUE(HasRow(rows, "代理已关闭", "通过")) << "the card keeps what the proxy step did";
    EXPECT_EQ(check.Switch().switch_on, true) << "switched back on";
    const std::string log = check.t.ToolLog();
    const auto off = log.find("代理已关闭");
    const auto back = log.find("代理已恢复开启 " + proxy.address());
    ASSERT_NE(back, std::string::npos) << log;
    EXPECT_LT(off, back) << "put back after the proxy step";

    ASSERT_EQ(check.probed.probes.size(), 1U);
    check.probed.switched_off = true;
    check.probed.put_back = true;
    const auto verdicts = diagnosis::FindProxyFaults(check.probed);
    ASSERT_EQ(verdicts.size(), 1U);
    EXPECT_EQ(verdicts[0].code, "proxy-required") << VerdictLine(verdicts[0]);
    std::cout << VerdictLine(verdicts[0]) << "\n";
    // Under the card it comes first, and the direct connections it explains
    // give no verdict of their own.
    ASSERT_FALSE(check.shown.empty());
    EXPECT_NE(check.shown[0].find("[proxy-required]"), std::string::npos) << check.shown[0];
    for (const auto& line : check.shown) EXPECT_EQ(line.find("[port-blocked]"), std::string::npos) << line;

    ProxyCheck dead(lab, "127.0.0.1:" + std::to_string(ClosedPort()));
    const auto dead_rows = dead.Run();
    EXPECT_TRUE(HasRow(dead_rows, "代理已关闭", "通过"));
    EXPECT_EQ(dead.Switch().switch_on, false) << "a dead proxy stays off";
    EXPECT_EQ(dead.t.ToolLog().find("代理已恢复开启"), std::string::npos);
    dead.probed.switched_off = true;
    const auto dead_verdicts = diagnosis::FindProxyFaults(dead.probed);
    ASSERT_EQ(dead_verdicts.size(), 1U);
    EXPECT_EQ(dead_verdicts[0].code, "proxy-dead") << VerdictLine(dead_verdicts[0]);
    std::cout << VerdictLine(dead_verdicts[0]) << "\n";
    // Here the direct connection is dropped too: both are shown.
    const auto shown_code = [&](const std::string& code) {
      return std::any_of(dead.shown.begin(), dead.shown.end(), [&](const std::string& line) {
        return line.find("[" + code + "]") != std::string::npos;
      });
    };
    EXPECT_TRUE(shown_code("proxy-dead"));
    EXPECT_TRUE(shown_code("port-blocked"));
  });
}

// A healthy network with a working proxy: nothing to find, the switch stays
// off as the proxy step left it.
TEST(ProxyCheckE2e, WorkingProxyNotNeededStaysOffAndGivesNothing) {
  Lab lab;
  ASSERT_TRUE(lab.ok()) << "pelmo-lab did not start";
  ProxyCheck check(lab, lab.proxy_url().substr(std::string("http://").size()));
  check.Run();
  EXPECT_EQ(check.Switch().switch_on, false);
  EXPECT_EQ(check.t.ToolLog().find("代理已恢复开启"), std::string::npos);
  ASSERT_EQ(check.probed.probes.size(), 1U);
  EXPECT_TRUE(check.probed.probes[0].content_answers) << check.probed.probes[0].failure;
  EXPECT_TRUE(check.probed.direct_answers) << check.probed.direct_failure;
  EXPECT_TRUE(diagnosis::FindProxyFaults(check.probed).empty());
}

// tinyproxy wanting a login: 407 without it; with the login in the proxy
// variable the content host answers, and the login shows nowhere.
TEST(ProxyCheckE2e, ProxyThatWantsALogin) {
  Lab lab;
  ASSERT_TRUE(lab.ok()) << "pelmo-lab did not start";
  TinyProxy proxy("", true);
  if (!proxy.ok()) GTEST_SKIP() << "tinyproxy did not start (scripts/install-deps installs tinyproxy-bin)";
  net::ProxyProbeOptions options;
  options.limit = std::chrono::seconds(3);
  options.ca_file = lab.ca_file();
  Settings settings;
  settings.ContentHost = lab.content();
  const std::string url = net::ContentPageUrl(settings);

  platform::ProxySetup setup;
  setup.switch_on = true;
  setup.server = proxy.address();
  setup.variables = {
      {"https_proxy", std::string("http://") + kLogin + ":" + kPassword + "@" + proxy.address()}};
  // One host:port is probed once, as the settings write it: without the login.
  auto facts = net::ProbeProxies(setup, url, options);
  ASSERT_EQ(facts.probes.size(), 1U);
  EXPECT_EQ(facts.probes[0].connect_status, 407);
  auto verdicts = diagnosis::FindProxyFaults(facts);
  ASSERT_EQ(verdicts.size(), 1U);
  EXPECT_EQ(verdicts[0].code, "proxy-auth") << VerdictLine(verdicts[0]);
  std::cout << VerdictLine(verdicts[0]) << "\n";
  // The login of the variable shows nowhere in the verdict.
  EXPECT_EQ(VerdictLine(verdicts[0]).find(kPassword), std::string::npos);
  for (const auto& [name, value] : verdicts[0].facts)
    EXPECT_EQ(value.find(kPassword), std::string::npos) << name;

  // The variable's proxy alone, with its login: the content host answers.
  setup.switch_on = false;
  facts = net::ProbeProxies(setup, url, options);
  ASSERT_EQ(facts.probes.size(), 1U);
  EXPECT_EQ(facts.probes[0].connect_status, 200);
  EXPECT_TRUE(facts.probes[0].content_answers) << facts.probes[0].failure;
  EXPECT_TRUE(diagnosis::FindProxyFaults(facts).empty());
}

}  // namespace
}  // namespace pelmo::test
