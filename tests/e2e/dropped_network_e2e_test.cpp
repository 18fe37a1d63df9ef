// The automatic check of the real binary on a network that drops every
// packet to the product hosts: a namespace of the test's own whose loopback
// drops, on the input side, every incoming TCP segment and echo request, so
// connects and pings both go unanswered as behind a real firewall. The
// connect limit is set low so the run is quick; the bound guards a hang (the
// system's own connect retries take minutes per request), it does not time
// the machine.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tool_process.hpp"
#include "outbox/folder.hpp"
#include "support/net_namespace.hpp"

namespace pelmo {
namespace {

using test::Lines;
using test::RunTool;
using test::TempDir;

std::string ToolLogOf(const std::string& home) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/Desktop/Pelmo检测/logs")) {
    text += test::ReadFile(entry.path().string());
  }
  return text;
}

TEST(DroppedNetwork, AutomaticCheckGivesTheCardTracesEachFailedStepOnceAndKeepsTheReport) {
  test::NetNamespace ns("pelmo-dropped", true);
  if (!ns.made()) GTEST_SKIP() << "ip netns add failed (needs root)";
  ASSERT_TRUE(ns.ok());
  ASSERT_TRUE(ns.Drop("meta l4proto tcp"));
  ASSERT_TRUE(ns.Drop("icmp type echo-request"));
  TempDir work;
  const auto started = std::chrono::steady_clock::now();
  const test::ToolRun run = RunTool(
      work.str(), work.str(), {{"PELMO_SIGNING_KEY", "dropped-key-1"}, {"PELMO_CONNECT_TIMEOUT_MS", "1000"}},
      {"--auto"}, {"ip", "netns", "exec", ns.name()});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(150));
  EXPECT_EQ(run.exit_code, 2) << run.err;

  // The rows of the failed network steps, as the check gives them.
  for (const std::string row :
       {"ping pelmo error \t未通过", "ping baidu \t未通过", "down package err \t未通过",
        "pelmo webPage error \t未通过", "通过ip地址访问Pelmoweb报错\t未通过"}) {
    EXPECT_NE(run.out.find("\n" + row + "\n"), std::string::npos) << row << "\n" << run.out;
  }

  // One trace line per failed step whose host is traced (the installer, the
  // page, the page by address, the report), each after the step's own lines
  // and each taken from the step's own evidence: a connect that timed out.
  const std::string log = ToolLogOf(work.str());
  std::vector<std::string> traces;
  for (const auto& line : Lines(log)) {
    if (line.find("connection trace ") != std::string::npos) traces.push_back(line);
  }
  ASSERT_EQ(traces.size(), 4U) << log;
  for (const auto& line : traces) {
    EXPECT_NE(line.find(" failed: Failed to connect to "), std::string::npos) << line;
    EXPECT_NE(line.find(" after 10"), std::string::npos) << "the step's own wait: " << line;
  }
  const auto page_line = log.find("访问Pelmoweb返回 0");
  ASSERT_NE(page_line, std::string::npos) << log;
  EXPECT_GT(log.find("connection trace "), page_line);
  EXPECT_EQ(log.find("connection trace ", log.find("通过接口提交日志失败 0")) != std::string::npos, true)
      << "the report's trace follows its own line: " << log;

  // Every report of the check is kept in the outbox; only the first one
  // waited for a connection.
  const auto kept = outbox::ListEntries(work.str() + "/outbox");
  EXPECT_EQ(kept.size(), 2U) << "the DNS step's report and the final one";
  std::size_t posts = 0;
  for (auto at = run.err.find("post 请求失败"); at != std::string::npos;
       at = run.err.find("post 请求失败", at + 1))
    ++posts;
  EXPECT_EQ(posts, 1U) << run.err;

  // The bundle is written.
  ASSERT_FALSE(Lines(run.out).empty());
  const std::string last = Lines(run.out).back();
  const std::string zip = last.substr(last.find(": ") == std::string::npos ? 0 : last.find(": ") + 2);
  EXPECT_TRUE(std::filesystem::exists(zip)) << run.out;
}

}  // namespace
}  // namespace pelmo
