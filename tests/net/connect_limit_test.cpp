// The connect limit of every kind of request: against a port whose packets
// are dropped (a namespace of the test's own with an input-side drop rule),
// each request gives up after the limit instead of the system's minutes of
// retries, and says where it stopped; a proxy that takes the connection but
// never answers CONNECT is bounded by the same limit.
#include "net/connect_limit.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Requests/requests.hpp"
#include "net/download.hpp"
#include "net/get.hpp"
#include "net/net_facilities.hpp"
#include "net/trace.hpp"
#include "support/loopback_listener.hpp"
#include "support/net_namespace.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Far below the system's own connect retries (two minutes on Linux), far
// above the 1 s limit the tests set.
constexpr seconds kBound{8};

// What one request said when it gave up.
struct Outcome {
  std::string error;
  std::optional<net::StepEvidence> stopped;
};

struct Kind {
  const char* name;
  std::function<Outcome(const std::string& base_url)> run;
};

std::vector<Kind> Kinds(net::NetFacilities& nf, const TempDir& dir) {
  return {
      {"GET probe",
       [&nf](const std::string& base) {
         const auto page = net::GET(nf, base + "/page", nf.par, nf.headers);
         return Outcome{page.Error ? page.Error->text : "", page.Stopped};
       }},
      {"download",
       [&nf, &dir](const std::string& base) {
         std::optional<net::StepEvidence> stopped;
         const auto saved = nf.download.Download(base + "/file", dir.str(), "f.bin", {}, &stopped);
         return Outcome{saved ? "" : saved.error().text, stopped};
       }},
      {"form POST",
       [](const std::string& base) {
         const auto reply = Requests::Post(base + "/clientError", AnyMap{{"a", "1"}});
         return Outcome{reply.StatusCode == 0 ? "no reply" : "", reply.Stopped};
       }},
  };
}

TEST(ConnectLimit, SettingTakesAPositiveNumberOfMillisecondsOnly) {
  const struct {
    std::optional<std::string> value;
    milliseconds limit;
  } cases[] = {{std::nullopt, seconds(10)},
               {"1000", milliseconds(1000)},
               {"250", milliseconds(250)},
               {"0", seconds(10)},
               {"-5", seconds(10)},
               {"1s", seconds(10)},
               {"", seconds(10)}};
  for (const auto& c : cases) {
    const ScopedEnv env(std::vector<std::pair<std::string, std::optional<std::string>>>{
        {"PELMO_CONNECT_TIMEOUT_MS", c.value}});
    EXPECT_EQ(net::ConnectLimit(), c.limit) << c.value.value_or("(unset)");
  }
}

// Every kind of request, then the trace, against a dropped port.
TEST(ConnectLimit, EveryRequestGivesUpOnADroppedPortAfterTheLimit) {
  NetNamespace ns("pelmo-connect", true);
  if (!ns.made()) GTEST_SKIP() << "ip netns add failed (needs root)";
  ASSERT_TRUE(ns.ok());
  ASSERT_TRUE(ns.Drop("tcp dport 9"));
  const ScopedEnv env({{"PELMO_CONNECT_TIMEOUT_MS", "1000"},
                       {"http_proxy", std::nullopt},
                       {"https_proxy", std::nullopt},
                       {"HTTPS_PROXY", std::nullopt},
                       {"all_proxy", std::nullopt},
                       {"ALL_PROXY", std::nullopt}});
  TempDir dir;
  auto nf = net::MakeNetFacilities(RefusingSettings());
  ns.Run([&] {
    for (const auto& kind : Kinds(*nf, dir)) {
      for (const std::string base : {"http://127.0.0.1:9", "https://127.0.0.1:9"}) {
        SCOPED_TRACE(std::string(kind.name) + " " + base);
        const auto started = Clock::now();
        const Outcome out = kind.run(base);
        EXPECT_LT(Clock::now() - started, kBound);
        EXPECT_FALSE(out.error.empty());
        ASSERT_TRUE(out.stopped.has_value());
        EXPECT_EQ(out.stopped->stop, net::StepEvidence::Stop::Connect);
        EXPECT_TRUE(out.stopped->timed_out);
        EXPECT_GE(out.stopped->elapsed_ms, 900);
        EXPECT_NE(out.stopped->error.find("127.0.0.1"), std::string::npos) << out.stopped->error;
      }
    }
    // The trace's own limit is 10 s; the connect limit ends it sooner.
    net::TraceOptions options;
    const auto started = Clock::now();
    const net::HostTrace trace = net::TraceHost({"https://127.0.0.1:9/", {}}, options);
    EXPECT_LT(Clock::now() - started, kBound);
    EXPECT_EQ(trace.connect.state, net::StageState::Failed);
    EXPECT_EQ(trace.failure, net::FailureKind::TimedOut);
  });
}

// The connection to the proxy is made, its answer to CONNECT never comes:
// the connect limit covers that wait too, and the step got further than
// the connection, so it hands no evidence on (its trace runs in full).
TEST(ConnectLimit, CoversTheProxysAnswerToConnect) {
  SilentListener proxy;
  ASSERT_NE(proxy.port(), 0);
  const ScopedEnv env({{"PELMO_CONNECT_TIMEOUT_MS", std::optional<std::string>("1000")}});
  auto nf = net::MakeNetFacilities(RefusingSettings());
  nf->route.IsProxy = true;
  nf->route.ProxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  const auto started = Clock::now();
  const auto page = net::GET(*nf, "https://127.0.0.1:9/page", nf->par, nf->headers);
  EXPECT_LT(Clock::now() - started, kBound);
  ASSERT_TRUE(page.Error.has_value());
  EXPECT_FALSE(page.Stopped.has_value()) << "the socket to the proxy was connected";
}

}  // namespace
}  // namespace pelmo::test
