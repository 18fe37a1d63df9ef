// The proxy check of the automatic check under Wine, through the registry:
// the Internet settings' switch on, pointing at a lab proxy that is dead
// (a loopback port nobody listens on), wants a login (the lab's proxy
// answering 407) or works. Run by scripts/test-windows-tool (see
// tool_wine_test.cpp for what it passes).
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/closed_port.hpp"
#include "support/lab_process.hpp"
#include "wine/wine_run.hpp"

namespace pelmo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::ReadFile;
using wine::Env;
using wine::Localhost;
using wine::RunUnderWine;
using wine::WinPath;

constexpr const char* kSettingsKey = R"('HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings')";

int Reg(const std::string& args) { return std::system(("wine reg " + args + " >/dev/null 2>&1").c_str()); }

// "ProxyEnable" as `reg query` shows it ("REG_DWORD 0x1"); empty when absent.
std::string ProxyEnable() {
  const std::string command = std::string("wine reg query ") + kSettingsKey + " /v ProxyEnable 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
  }
  const auto at = out.find("REG_DWORD");
  if (at == std::string::npos) return {};
  std::string type, value;
  std::istringstream(out.substr(at)) >> type >> value;
  return type + " " + value;
}

class ProxyUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("PELMO_WINDOWS_TOOL").empty()) << "PELMO_WINDOWS_TOOL names the program to test";
    ASSERT_FALSE(profile_.empty()) << "PELMO_WINE_PROFILE names the Wine user's profile folder";
    StartLab({});
    work_ = root_.path() / "work";
    fs::create_directories(work_);
    fs::remove_all(fs::path(profile_) / "Desktop" / fs::path(u8"Pelmo检测"));
  }
  // The runner checks that the switch is absent after the tests, as it was.
  void TearDown() override {
    Reg(std::string("delete ") + kSettingsKey + " /v ProxyEnable /f");
    Reg(std::string("delete ") + kSettingsKey + " /v ProxyServer /f");
  }

  void StartLab(const std::vector<std::string>& args) {
    lab_ = std::make_unique<test::Lab>(300 * 1000, args);
    ASSERT_TRUE(lab_->ok());
    Json urls = Json::parse(ReadFile(lab_->state_dir() + "/backend-urls.json"));
    env_ = {{"PELMO_CONTENT_HOST", Localhost(lab_->content())},
            {"PELMO_REFERENCE_HOST", Localhost(lab_->reference())},
            {"PELMO_IP_WEB_ADDRESS", lab_->ipweb()},
            {"PELMO_API_PRODUCTION", Localhost(urls.at("PELMO_API_PRODUCTION").get<std::string>())},
            {"SSL_CERT_FILE", WinPath(lab_->ca_file())}};
  }

  // Sets the switch on at `server`.
  static void SwitchOn(const std::string& server) {
    ASSERT_EQ(Reg(std::string("add ") + kSettingsKey + " /v ProxyEnable /t REG_DWORD /d 1 /f"), 0);
    ASSERT_EQ(Reg(std::string("add ") + kSettingsKey + " /v ProxyServer /t REG_SZ /d " + server + " /f"), 0);
  }

  [[nodiscard]] std::string ToolLog() const {
    return ReadFile(fs::path(profile_) / "Desktop" / fs::path(u8"Pelmo检测") / "logs" /
                    (wine::Today() + ".log"));
  }

  std::string profile_ = Env("PELMO_WINE_PROFILE");
  test::TempDir root_;
  fs::path work_;
  std::unique_ptr<test::Lab> lab_;
  std::map<std::string, std::string> env_;
};

// Each proxy is probed before the switch goes off and the tool log says
// what was found; the card says the switch went off, and it stays off (none
// of these proxies is the only way out).
TEST_F(ProxyUnderWine, SwitchOnPointingAtADeadALoginAndAWorkingProxy) {
  const std::string lab_proxy = lab_->proxy_url().substr(std::string("http://").size());
  const std::string dead = "127.0.0.1:" + std::to_string(test::ClosedPort());
  struct Case {
    const char* name;
    std::string server;
    Json proxy_switches;
    std::string probe;  // what the probe's log line says of the proxy
  };
  const Case cases[] = {
      {"dead", dead, Json::object(), dead + " (Internet settings): no connection"},
      {"wants a login",
       lab_proxy,
       {{"refuse", 407}},
       lab_proxy + " (Internet settings): CONNECT 407, content host: "},
      {"works", lab_proxy, Json::object(),
       lab_proxy + " (Internet settings): CONNECT 200, content host answers; direct: content host answers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lab_->Switch({{"proxy", c.proxy_switches}});
    fs::remove_all(fs::path(profile_) / "Desktop" / fs::path(u8"Pelmo检测") / "logs");
    ASSERT_EQ(Reg(std::string("add ") + kSettingsKey + " /v ProxyEnable /t REG_DWORD /d 1 /f"), 0);
    ASSERT_EQ(Reg(std::string("add ") + kSettingsKey + " /v ProxyServer /t REG_SZ /d " + c.server + " /f"),
              0);
    const wine::WineRun run = RunUnderWine(work_.string(), env_, {"--auto"});
    EXPECT_NE(run.out.find("代理已关闭\t通过"), std::string::npos) << run.out;
    const std::string log = ToolLog();
    const auto probe = log.find("代理检测 proxy probe: " + c.probe);
    EXPECT_NE(probe, std::string::npos) << log;
    EXPECT_LT(probe, log.find("代理已关闭")) << "probed before the switch went off";
    EXPECT_EQ(log.find("代理已恢复开启"), std::string::npos) << log;
    EXPECT_EQ(ProxyEnable(), "REG_DWORD 0x0");
  }
}

// The runner's namespace rejects this user's connections to one content
// port, while its tinyproxy reaches it (PELMO_WINE_ONLY_WAY_OUT: "PROXY_PORT
// CONTENT_PORT"). The proxy step switches the proxy off; the check finds it
// was the only way out and switches it back on at its end.
TEST_F(ProxyUnderWine, OnlyWayOutIsSwitchedBackOn) {
  std::istringstream ports(Env("PELMO_WINE_ONLY_WAY_OUT"));
  std::string proxy_port, content_port;
  if (!(ports >> proxy_port >> content_port))
    GTEST_SKIP() << "the runner made no network with a proxy as its only way out";
  StartLab({"--content-port", content_port});
  const std::string proxy = "127.0.0.1:" + proxy_port;
  SwitchOn(proxy);
  const wine::WineRun run = RunUnderWine(work_.string(), env_, {"--auto"});
  EXPECT_NE(run.out.find("代理已关闭\t通过"), std::string::npos)
      << "the card keeps what the proxy step did: " << run.out;
  const std::string log = ToolLog();
  const auto probe = log.find("代理检测 proxy probe: " + proxy +
                              " (Internet settings): CONNECT 200, content host answers; direct: ");
  EXPECT_NE(probe, std::string::npos) << log;
  const auto back = log.find("代理已恢复开启 " + proxy);
  EXPECT_NE(back, std::string::npos) << log;
  EXPECT_LT(log.find("代理已关闭"), back);
  EXPECT_EQ(ProxyEnable(), "REG_DWORD 0x1");
}

}  // namespace
}  // namespace pelmo
