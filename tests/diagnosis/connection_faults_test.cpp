// Dropped and refused connections made by a firewall (nft) in a network
// namespace of the test's own: the traces of the two hosts, and the
// verdicts the diagnosis gives them.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnosis/conclude.hpp"
#include "diagnosis/finders.hpp"
#include "net/trace.hpp"
#include "support/net_namespace.hpp"

namespace pelmo::diagnosis {
namespace {

TEST(DiagnosisInNamespace, DroppedPortIsBlockedAndRejectedPortIsRefused) {
  test::NetNamespace ns("pelmo-diag", true);
  if (!ns.ok()) GTEST_SKIP() << "cannot make a network namespace (needs root and ip)";
  constexpr int kDropped = 48443, kRejected = 48080;
  // A dropped SYN gets no reply at all, so this connect can only end by running into the time
  // limit. The port below is answered with a reset, which ends its connect at once. That
  // difference is what separates port-blocked from connection-refused.
  ASSERT_TRUE(ns.Drop("tcp dport " + std::to_string(kDropped)));
  // nft adds a rule only to a table and chain that already exist. This test creates neither, so
  // both must be there once the namespace is set up.
  ASSERT_EQ(
      ns.Exec("nft add rule inet pelmo in tcp dport " + std::to_string(kRejected) + " reject with tcp reset"),
      0);
  std::vector<net::HostTrace> traces;
  ns.Run([&] {
    net::TraceOptions options;
    // The dropped port uses up this whole limit, so it also sets how long the test runs.
    options.limit = std::chrono::seconds(1);
    traces = net::TraceHosts({{"https://127.0.0.1:" + std::to_string(kDropped) + "/webs/", {}},
                              {"http://127.0.0.1:" + std::to_string(kRejected) + "/web/pro/", {}}},
                             options);
  });
  // Asserted, not expected, because the checks below index the results.
  ASSERT_EQ(traces.size(), 2U);
  Evidence e;
  e.traces = traces;
  const auto verdicts = Conclude(FindHostFaults(e));
  ASSERT_EQ(verdicts.size(), 2U) << verdicts.front().sentence_en;
  EXPECT_EQ(verdicts[0].code, "port-blocked");
  EXPECT_NE(verdicts[0].sentence_en.find("the connection to 127.0.0.1:48443 timed out (packets dropped)"),
            std::string::npos)
      << verdicts[0].sentence_en;
  EXPECT_EQ(verdicts[1].code, "connection-refused");
  EXPECT_NE(verdicts[1].sentence_en.find("127.0.0.1:48080 was refused"), std::string::npos)
      << verdicts[1].sentence_en;
  for (const auto& v : verdicts)
    std::cout << "  " << VerdictLine(v, false) << "\n  " << VerdictLine(v, true) << "\n";
}

}  // namespace
}  // namespace pelmo::diagnosis
