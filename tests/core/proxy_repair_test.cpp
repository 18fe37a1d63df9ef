// The switch put back after the automatic check: only the Internet settings'
// proxy, only when the proxy step switched it off, and only when it was the
// only way out.
#include "app/checks/proxy_repair.hpp"

#include <gtest/gtest.h>

#include "app/checks/dns_proxy.hpp"
#include "support/test_services.hpp"

namespace pelmo::app {
namespace {

using platform::RegRoot;
using test::FakeDword;

net::ProxyFacts OnlyWayOut() {
  net::ProxyFacts f;
  f.setup.switch_on = true;
  f.content_host = "content.example:443";
  net::ProxyProbe p;
  p.in_use = {"Internet settings", true, "10.0.0.8:3128", "10.0.0.8:3128"};
  p.accepts = true;
  p.connect_status = 200;
  p.content_answers = true;
  f.probes.push_back(p);
  f.direct_probed = true;
  f.direct_failure = "Connection refused";
  f.switched_off = true;
  return f;
}

TEST(PutBackRequiredProxy, OnlyTheSettingsProxyThatWasTheOnlyWayOutAndWasSwitchedOff) {
  struct Case {
    const char* name;
    void (*change)(net::ProxyFacts&);
    bool put_back;
  };
  const Case cases[] = {
      {"only way out, switched off", [](net::ProxyFacts&) {}, true},
      {"the proxy step changed nothing", [](net::ProxyFacts& f) { f.switched_off = false; }, false},
      {"the direct way works", [](net::ProxyFacts& f) { f.direct_failure.clear(), f.direct_answers = true; },
       false},
      {"a proxy variable's proxy", [](net::ProxyFacts& f) { f.probes[0].in_use.from_settings = false; },
       false},
      {"dead", [](net::ProxyFacts& f) { f.probes[0].accepts = false, f.probes[0].content_answers = false; },
       false},
      {"wants a login", [](net::ProxyFacts& f) { f.probes[0].connect_status = 407; }, false},
  };
  for (const auto& c : cases) {
    test::TestServices t;
    auto& key = t.os.reg.At(RegRoot::CurrentUser, kInternetSettingsKey);
    key.values["ProxyEnable"] = FakeDword{0};
    net::ProxyFacts facts = OnlyWayOut();
    c.change(facts);
    PutBackRequiredProxy(t.env, facts);
    EXPECT_EQ(facts.put_back, c.put_back) << c.name;
    EXPECT_EQ(std::get<FakeDword>(key.values["ProxyEnable"]).v, c.put_back ? 1U : 0U) << c.name;
    EXPECT_EQ(t.ToolLog().find("代理已恢复开启 10.0.0.8:3128") != std::string::npos, c.put_back)
        << t.ToolLog();
    EXPECT_EQ(t.os.reg.open_keys, 0) << c.name;
  }
}

TEST(PutBackRequiredProxy, WriteThatFailsIsLoggedAndNotClaimed) {
  test::TestServices t;
  auto& key = t.os.reg.At(RegRoot::CurrentUser, kInternetSettingsKey);
  key.values["ProxyEnable"] = FakeDword{0};
  key.write_error = "Access is denied.";
  net::ProxyFacts facts = OnlyWayOut();
  PutBackRequiredProxy(t.env, facts);
  EXPECT_FALSE(facts.put_back);
  EXPECT_NE(t.ToolLog().find("代理恢复开启失败Access is denied."), std::string::npos) << t.ToolLog();
}

}  // namespace
}  // namespace pelmo::app
