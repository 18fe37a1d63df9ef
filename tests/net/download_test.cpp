// downloadFile and downCheck against the lab's installer.
#include "app/checks/download.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/targets.hpp"
#include "support/recording_progress.hpp"
#include "support/scoped_env.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs the installer download against a lab server shared by the suite and checks what reaches the
// disk, the returned result, the label, the record, the log and the progress events. A test sets
// the lab's switches first, then calls downloadFile through Fetch for the bare result, or
// downCheck for the reporting around it. The error text tells two stages apart: "check url : "
// while no 200 answer is in hand, and "文件保存出错" once saving has begun. The lab's switches outlive a
// test, so SetUp resets them.
constexpr unsigned long long kSize = 3 * 1024 * 1024 + 17;

// Compares each byte with its offset modulo 251: offset 250 holds 250 and offset 251 starts again
// at 0. Since 4096 % 251 is 80, a 4096-byte block that is repeated or skipped in the middle shows
// up as a mismatch. Empty data passes, so callers check the size as well.
bool IsInstallerPrefix(const std::string& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (static_cast<unsigned char>(data[i]) != i % 251) return false;
  }
  return true;
}

class Download : public ::testing::Test {
 protected:
  // libcurl does not read HTTP_PROXY in capitals, so the list does without it.
  static void SetUpTestSuite() {
    // The download honours the conventional proxy variables; the lab is reached directly.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    lab_ = std::make_unique<Lab>(kSize);
  }
  static void TearDownTestSuite() { lab_.reset(); }
  // A fatal failure here keeps the test body from running. The empty switches drop what an earlier
  // test set in the shared lab.
  void SetUp() override {
    ASSERT_TRUE(lab_->ok()) << "pelmo-lab did not start";
    lab_->Switch(json::object());
    t_.UseLab(*lab_);
  }
  // Goes past downCheck, so label, record and report count stay untouched and the error text can
  // be compared without their prefixes.
  Result<std::string> Fetch() {
    return app::downloadFile(t_.env, net::InstallerUrl(t_.env.settings), net::kInstallerFileName);
  }
  fs::path Target() { return fs::path(t_.env.home) / net::kInstallerFileName; }
  // Wraps the installer's switches under the content server and the installer's path: {"status":
  // 404} is sent as {"content": {path: {"status": 404}}}.
  static void SwitchInstaller(const json& sw) { lab_->Switch({{"content", {{net::kInstallerPath, sw}}}}); }

  static std::unique_ptr<Lab> lab_;
  TestServices t_;
};
std::unique_ptr<Lab> Download::lab_;

TEST_F(Download, MissingHomeIsCreatedAndTheInstallerSavedWhole) {
  // The missing home is the precondition: it makes the permissions checked at the end those of a
  // folder the download created.
  ASSERT_FALSE(fs::exists(t_.env.home));
  t_.app.downCheck();
  ASSERT_TRUE(fs::exists(Target()));
  const std::string data = ReadFile(Target());
  // 3 * 1024 * 1024 + 17 is 3145745 bytes, so the body does not end on a round block and a lost
  // last partial block changes the size.
  EXPECT_EQ(data.size(), kSize);
  EXPECT_TRUE(IsInstallerPrefix(data));
  EXPECT_EQ(t_.label.shown, std::vector<std::string>{"down package"});
  EXPECT_EQ(t_.record.Text("zk_down"), "通过");
  EXPECT_EQ(t_.reports, 1);
  EXPECT_NE(t_.ToolLog().find("Info: "), std::string::npos);
  EXPECT_NE(t_.ToolLog().find(": 下载完成 " + Target().string() + "\n"), std::string::npos) << t_.ToolLog();
  // This is mode 0755. Masking with perms::all leaves out the set-id and sticky bits, which are
  // not under test.
  EXPECT_EQ(fs::status(t_.env.home).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
}

TEST_F(Download, ExistingFileIsReplaced) {
  fs::create_directories(t_.env.home);
  // The old file is 1000 bytes longer than the installer. Writing over it without truncating would
  // leave a tail of 'x' and a size of 3146745.
  std::ofstream(Target(), std::ios::binary) << std::string(kSize + 1000, 'x');
  const auto saved = Fetch();
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(saved.value(), Target().string());
  const std::string data = ReadFile(Target());
  EXPECT_EQ(data.size(), kSize);
  EXPECT_TRUE(IsInstallerPrefix(data));
}

TEST_F(Download, RedirectToAnotherHostIsFollowed) {
  // The redirect leads from the content server to the lab's ipweb server under the same path, so
  // the full size proves that the second server's body was saved.
  SwitchInstaller({{"redirect", "http://" + lab_->ipweb() + net::kInstallerPath}});
  const auto saved = Fetch();
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(ReadFile(Target()).size(), kSize);
}

TEST_F(Download, RefusedStatusTouchesNothing) {
  SwitchInstaller({{"status", 404}});
  t_.app.downCheck();
  // The status is judged before the home folder is created, so a refusal leaves no empty folder
  // behind.
  EXPECT_FALSE(fs::exists(t_.env.home));
  EXPECT_EQ(t_.label.shown, std::vector<std::string>{"down package check url : 404"});
  EXPECT_EQ(t_.record.Text("zk_down"), "未通过 check url : 404");
  EXPECT_EQ(t_.reports, 1);
  EXPECT_NE(t_.ToolLog().find("ERROR: "), std::string::npos);
  EXPECT_NE(t_.ToolLog().find(": check url : 404\n"), std::string::npos);
}

TEST_F(Download, NoAnswerEndsInABlank) {
  // Nothing listens on the port, so there is no status to report and the text carries the
  // connection failure instead.
  t_.env.settings.ContentHost = fmt::format("127.0.0.1:{}", ClosedPort());
  const auto saved = Fetch();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text.rfind("check url : ", 0), 0u);
  EXPECT_EQ(saved.error().text.back(), ' ');
  // The prefix itself ends in a blank, so the check on the last character would also pass for the
  // bare prefix. The prefix has 12 characters; asking for more than 13 demands at least one
  // character of failure text before the final blank.
  EXPECT_GT(saved.error().text.size(), std::string("check url : ").size() + 1);
  EXPECT_FALSE(fs::exists(t_.env.home));
}

TEST_F(Download, UntrustedCertificateIsNoAnswer) {
  // /dev/null is not a folder, so no file can exist under this path and the lab's certificate
  // cannot be verified.
  t_.net->download.ca_file = "/dev/null/none";
  const auto saved = Fetch();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text.rfind("check url : ", 0), 0u) << saved.error().text;
  EXPECT_FALSE(fs::exists(t_.env.home));
}

TEST_F(Download, BrokenTransferKeepsThePartialFile) {
  SwitchInstaller({{"cut_after", 1000000}});
  t_.app.downCheck();
  // A missing record becomes an empty string, which fails the comparison below with a readable
  // message.
  const auto zk = t_.record.Text("zk_down").value_or("");
  EXPECT_EQ(zk.rfind("未通过 文件保存出错: ", 0), 0u) << zk;
  EXPECT_EQ(t_.label.shown.at(0).rfind("down package 文件保存出错: ", 0), 0u);
  const std::string data = ReadFile(Target());
  // The cut comes at 1000000 of 3145745 bytes: what arrived before it must stay on disk, in order
  // and without padding.
  EXPECT_EQ(data.size(), 1000000u);
  EXPECT_TRUE(IsInstallerPrefix(data));
}

TEST_F(Download, StalledTransferIsBounded) {
  // curl judges the speed over its last few seconds, so a short test asks
  // for a high rate; the built-in rule (1 byte/s for 60 s) works the same way.
  t_.net->download.low_speed_bytes = 1 << 20;
  // The stall of 4 seconds outlasts this 1 second window. If the speed rule did not fire, the body
  // would resume, the download would succeed and the test would fail.
  t_.net->download.low_speed_time = std::chrono::seconds(1);
  SwitchInstaller({{"stall_after", 4096}, {"stall_ms", 4000}});
  const auto saved = Fetch();
  ASSERT_FALSE(saved);
  // The answer and its first bytes had arrived, so this counts as a failed save and not as a
  // missing answer.
  EXPECT_EQ(saved.error().text.rfind("文件保存出错: ", 0), 0u) << saved.error().text;
}

// Through a proxy only the server's final answer decides: the proxy's "200
// Connection established" touches nothing, a refused tunnel is no answer, and
// an existing installer stays as it was until the server says 200.
TEST_F(Download, ThroughAProxyOnlyTheServersAnswerDecides) {
  test::ScopedEnv env({{"https_proxy", lab_->proxy_url()},
                       {"http_proxy", lab_->proxy_url()},
                       {"HTTPS_PROXY", std::nullopt},
                       {"no_proxy", std::nullopt},
                       {"NO_PROXY", std::nullopt}});
  const std::string old_file = "an earlier installer";
  struct Case {
    const char* what;
    json web;    // the content server's installer switches
    json proxy;  // the proxy's switches
    std::string ca_file;
    std::string error;  // "" for a saved installer; "*no answer*" for "check url : <failure> "
  };
  const std::vector<Case> cases = {
      {"200", json::object(), json::object(), lab_->ca_file(), ""},
      {"redirect to another https host",
       {{"redirect", "https://" + lab_->reference() + net::kInstallerPath}},
       json::object(),
       lab_->ca_file(),
       ""},
      {"404", {{"status", 404}}, json::object(), lab_->ca_file(), "check url : 404"},
      {"CONNECT refused with 407", json::object(), {{"refuse", 407}}, lab_->ca_file(), "*no answer*"},
      {"CONNECT refused with 403", json::object(), {{"refuse", 403}}, lab_->ca_file(), "*no answer*"},
      {"TLS failure after the tunnel", json::object(), json::object(), "/dev/null/none", "*no answer*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lab_->Switch({{"content", {{net::kInstallerPath, c.web}}}, {"proxy", c.proxy}});
    TestServices t;  // a client of its own: no tunnel is reused from the case before
    t.UseLab(*lab_);
    t.net->download.ca_file = c.ca_file;
    const fs::path target = fs::path(t.env.home) / net::kInstallerFileName;
    fs::create_directories(t.env.home);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << old_file;
    // The lab's list of proxy requests grows from case to case. Its length before the download is
    // the index of the first request that belongs to this case.
    const std::size_t proxied_before = lab_->ProxyRequests().size();
    const auto saved = app::downloadFile(t.env, net::InstallerUrl(t.env.settings), net::kInstallerFileName);
    const auto proxied = lab_->ProxyRequests();
    ASSERT_GT(proxied.size(), proxied_before) << "the download did not go through the proxy";
    // The first new request must open a tunnel; a plain GET sent to the proxy would fail here.
    EXPECT_EQ(proxied[proxied_before].rfind("CONNECT 127.0.0.1:", 0), 0U) << proxied[proxied_before];
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << saved.error().text;
      const std::string data = ReadFile(target);
      EXPECT_EQ(data.size(), kSize);
      EXPECT_TRUE(IsInstallerPrefix(data));
      continue;
    }
    ASSERT_FALSE(saved);
    const std::string& text = saved.error().text;
    if (c.error == "*no answer*") {
      EXPECT_EQ(text.rfind("check url : ", 0), 0U) << text;
      EXPECT_EQ(text.back(), ' ') << text;
      // "check url : 407 " has exactly 16 characters, 12 of prefix, 3 of status and a blank.
      // Asking for more than 16 rules out a bare proxy status passed off as the failure.
      EXPECT_GT(text.size(), std::string("check url : ").size() + 4) << text;
      EXPECT_EQ(text.find("check url : 4"), std::string::npos) << "not the server's status: " << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
    EXPECT_EQ(ReadFile(target), old_file) << "the existing file must stay byte for byte";
  }
}

// A 3xx with an empty Location is not followed: it is the answer.
TEST_F(Download, EmptyLocationIsTheAnswer) {
  SwitchInstaller({{"redirect", ""}, {"status", 302}});
  const auto saved = Fetch();
  ASSERT_FALSE(saved);
  // The server did answer, so the text ends with the status and has no trailing blank.
  EXPECT_EQ(saved.error().text, "check url : 302");
  EXPECT_FALSE(fs::exists(t_.env.home));
}

// A security option that libcurl refuses (a CA file name longer than it
// takes) stops the download before anything is sent or written.
TEST_F(Download, RefusedSecurityOptionFailsTheDownload) {
  // One byte more than the 8000000 that libcurl accepts for a string option.
  t_.net->download.ca_file = std::string(8'000'001, 'c');
  const auto saved = Fetch();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text.rfind("check url : cannot set CURLOPT_CAINFO: ", 0), 0U) << saved.error().text;
  // The refused option is reported in the same form as a missing answer, with the blank at the
  // end.
  EXPECT_EQ(saved.error().text.back(), ' ');
  EXPECT_FALSE(fs::exists(t_.env.home));
}

TEST_F(Download, TargetThatCannotBeOpened) {
  struct Case {
    const char* what;
    std::function<void(TestServices&)> prepare;
  };
  const std::vector<Case> cases = {
      {"target is a folder",
       [](TestServices& b) { fs::create_directories(fs::path(b.env.home) / net::kInstallerFileName); }},
      {"home cannot be created",
       [](TestServices& b) {
         // A regular file stands where a parent folder is needed, so creating the home fails even
         // for root, whom permission bits would not stop.
         std::ofstream(b.dir.path() / "plain-file") << "x";
         b.env.home = (b.dir.path() / "plain-file" / "Pelmo检测").string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServices t;
    t.UseLab(*lab_);
    // The obstacle must be in place, and env.home changed, before downCheck runs.
    c.prepare(t);
    ::testing::internal::CaptureStdout();
    t.app.downCheck();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto zk = t.record.Text("zk_down").value_or("");
    const std::string prefix = "未通过 文件保存出错，检查目录: open ";
    // This must stop the case on a mismatch, because substr below throws when the text is shorter
    // than the prefix it skips.
    ASSERT_EQ(zk.rfind(prefix, 0), 0u) << zk;
    // The skipped prefix leaves out "open ", so os_error starts with that word. The same string is
    // then expected on standard output and in the label.
    const std::string os_error = zk.substr(std::string("未通过 文件保存出错，检查目录: ").size());
    EXPECT_EQ(out, "<nil> " + os_error + "\n");
    EXPECT_EQ(t.label.shown, std::vector<std::string>{"down package 文件保存出错，检查目录: " + os_error});
    EXPECT_EQ(t.reports, 1);
  }
}

// Expects Begin, then updates, then one End when a body arrives, and End alone when the status is
// refused.
TEST_F(Download, ProgressFollowsTheBodyAndHearsTheEnd) {
  struct Case {
    const char* what;
    json installer;
    bool body;           // a body arrives: Begin, then updates
    // -1 stands for an unannounced length. A cut transfer still announces the full 3145745, though
    // only 1000000 bytes follow.
    std::int64_t total;  // announced in Begin
    std::uint64_t last;  // the final count
    // Empty for the cut transfer, whose label ends in a failure text that is checked by its prefix
    // only.
    std::string label;   // the label, as without progress
  };
  const std::vector<Case> cases = {
      {"whole file", json::object(), true, static_cast<std::int64_t>(kSize), kSize, "down package"},
      {"no length announced", {{"no_length", true}}, true, -1, kSize, "down package"},
      // curl's pulse comes while the body is held back: the length is known already.
      {"body held back after the headers",
       {{"stall_after", 0}, {"stall_ms", 1500}},
       true,
       static_cast<std::int64_t>(kSize),
       kSize,
       "down package"},
      {"cut off", {{"cut_after", 1000000}}, true, static_cast<std::int64_t>(kSize), 1000000, ""},
      {"refused status", {{"status", 404}}, false, 0, 0, "down package check url : 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServices t;
    t.UseLab(*lab_);
    SwitchInstaller(c.installer);
    test::RecordingProgress progress;
    t.app.Progress = &progress;
    t.app.downCheck();
    const auto events = progress.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, 'E');
    // Together with the check on the last event, a count of one proves that nothing follows the
    // end and that it is not reported twice.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.kind == 'E'; }), 1);
    if (!c.body) {
      EXPECT_EQ(progress.Kinds(), "E") << "no bar for a refused answer";
    } else {
      ASSERT_GE(events.size(), 3u);
      EXPECT_EQ(events.front().kind, 'B');
      EXPECT_EQ(events.front().total, c.total);
      std::uint64_t last = 0;
      // Walks the events between the first and the last: for B U U E these are indexes 1 and 2.
      // Counts may repeat but must not fall, and the last one must match the file's size.
      for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].kind, 'U');
        EXPECT_GE(events[i].received, last);
        last = events[i].received;
      }
      EXPECT_EQ(last, c.last);
      EXPECT_EQ(fs::file_size(fs::path(t.env.home) / net::kInstallerFileName), c.last);
    }
    if (!std::string(c.label).empty()) {
      EXPECT_EQ(t.label.shown, std::vector<std::string>{c.label});
    } else {
      EXPECT_EQ(t.label.shown.at(0).rfind("down package 文件保存出错: ", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace pelmo::test
