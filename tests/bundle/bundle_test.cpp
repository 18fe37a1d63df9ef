// The support bundle as a reader outside the tool sees it: a sound zip with
// one top folder, UTF-8 names, a manifest that matches, no secret anywhere,
// bounded logs, the newest five bundles kept, and nothing half-written left
// under a bundle's name when the disk says no.
#include "bundle/bundle.hpp"

#include <httplib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/file_system.hpp"
#include "platform/system_facilities.hpp"
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::bundle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The planted secrets: none of them may be found in a bundle.
const std::vector<std::string> kPlanted = {"K3y-of-signing", "pelmo-account",         "pw of login",
                                           "tok-9f8e7d",     "mail pass with blanks", "proxysecret"};

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A log line as the tool writes it.
std::string LogLine(const std::string& prefix, const std::string& message) {
  return prefix + "2026/12/16 09:30:00 check.cpp:10: " + message + "\n";
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = dir_.path() / "桌面 张三" / "Pelmo检测";
    fs::create_directories(desktop_ / "logs");
    fs::create_directories(dir_.path() / "work" / "conf");
    fs::create_directories(dir_.path() / "work" / "logs");
    test::WriteFile(desktop_ / "logs" / "20261216.log",
                    LogLine("Info: ", "ping 通过") +
                        LogLine("ERROR: ", "proxy http://user:proxysecret@10.0.0.8:3128 refused") +
                        LogLine("Info: ", "signed with K3y-of-signing for pelmo-account"));
    test::WriteFile(dir_.path() / "work" / "logs" / "Ostrel_20261216.log",
                    LogLine("Info: ", "接口返回异常 {\"token\":\"tok-9f8e7d\"} pw of login") +
                        LogLine("Info: ", "Authorization: Bearer tok-9f8e7d"));
    test::WriteFile(dir_.path() / "work" / "conf" / "config.yaml",
                    "LogPath: \"\"\nServerAddress: 127.0.0.1:9992\n");
    test::WriteFile(dir_.path() / "work" / "conf" / "email.yaml",
                    "host: smtp.example.com\nport: 465\nusername: ops\npassword: mail pass with blanks\n");

    sources_.desktop_folder = desktop_.string();
    sources_.logs = {
        {"tool/20261216.log", (desktop_ / "logs" / "20261216.log").string()},
        {"support/Ostrel_20261216.log", (dir_.path() / "work/logs/Ostrel_20261216.log").string()},
        {"tool/20261215.log", (desktop_ / "logs" / "20261215.log").string()}};
    sources_.config_path = (dir_.path() / "work/conf/config.yaml").string();
    sources_.email_path = (dir_.path() / "work/conf/email.yaml").string();
    sources_.card = {
        "本地网络检测结果", "2026年12月16日09点30分00秒", {{"关闭代理", "未通过"}, {"磁盘检测", "通过"}}};
    sources_.reports = {ReportOutcome{.when = std::chrono::system_clock::now(),
                                      .url = "https://api.example/clientError",
                                      .status = 0,
                                      .outcome = -1,
                                      .reference_answered = false,
                                      .reply = "",
                                      .record_json = R"({"pl_ping":"通过","token":"tok-9f8e7d"})"}};
    sources_.system_snapshot = [] { return std::string(R"({"system":{"pc_name":"张三的电脑"}})"); };
    sources_.product_hosts = {"cdn.example.com"};
    sources_.secrets.values = {"K3y-of-signing", "pelmo-account", "pw of login", "tok-9f8e7d",
                               "mail pass with blanks"};
    sources_.version = "1.0.0";
    sources_.build_kind = "lab";
    sources_.now = std::chrono::system_clock::now();
  }

  // Opens the zip with Python's zipfile, extracting into `out`.
  json ReadZip(const std::string& zip, const fs::path& out) {
    const std::string listing = Shell("python3 " + std::string(PELMO_SOURCE_DIR) +
                                      "/tests/bundle/read_zip.py " + Quoted(zip) + " " + Quoted(out));
    return json::parse(listing, nullptr, false);
  }

  test::TempDir dir_;
  fs::path desktop_;
  BundleSources sources_;
};

TEST_F(BundleTest, AnOutsideReaderOpensItAndTheManifestMatches) {
  diagnosis::Verdict busy;
  busy.code = "server-error";
  busy.layer = diagnosis::Layer::Server;
  busy.hosts = {"cdn.example.com"};
  busy.sentence_zh = "服务器回答 HTTP 503";
  busy.sentence_en = "The server answered HTTP 503";
  busy.fix_zh = "请稍后再试";
  busy.fix_en = "Try later";
  busy.facts = {{"status", "503"}};
  sources_.verdicts = {busy};
  auto path = WriteBundle(sources_);
  ASSERT_TRUE(path.ok()) << path.error().text;
  const fs::path zip = platform::PathFromUtf8(path.value());
  const std::string stem = zip.stem().string();
  EXPECT_TRUE(std::regex_match(stem, std::regex(R"(pelmo-support-\d{8}-\d{6})"))) << stem;
  EXPECT_EQ(zip.parent_path(), desktop_ / "support");

  const json listing = ReadZip(path.value(), dir_.path() / "out");
  ASSERT_TRUE(listing.contains("entries")) << listing.dump();
  std::map<std::string, json> by_name;
  for (const auto& e : listing["entries"]) {
    const std::string name = e["name"];
    EXPECT_EQ(name.rfind(stem + "/", 0), 0U) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    EXPECT_TRUE(e["utf8"].get<bool>()) << name;
    EXPECT_TRUE(e["deflated"].get<bool>()) << name;
    by_name[name.substr(stem.size() + 1)] = e;
  }
  for (const char* wanted : {"summary.txt", "diagnosis.json", "record.json", "reports.json", "network.txt",
                             "system.json", "conf/config.yaml", "conf/email.yaml", "logs/tool/20261216.log",
                             "logs/support/Ostrel_20261216.log", "MANIFEST.json"}) {
    EXPECT_TRUE(by_name.count(wanted)) << wanted << " missing from " << listing.dump();
  }
  const json manifest = json::parse(test::ReadFile(dir_.path() / "out" / stem / "MANIFEST.json"));
  ASSERT_EQ(manifest["entries"].size() + 1, by_name.size());
  for (const auto& e : manifest["entries"]) {
    const json& seen = by_name[e["name"].get<std::string>()];
    EXPECT_EQ(e["size"], seen["size"]) << e.dump();
    EXPECT_EQ(e["sha256"], seen["sha256"]) << e.dump();
  }
  // Yesterday's log does not exist: named, with the reason.
  EXPECT_NE(manifest["missing"].dump().find("logs/tool/20261215.log"), std::string::npos) << manifest.dump();
  EXPECT_EQ(Shell("unzip -tq " + Quoted(zip) + " >/dev/null 2>&1; echo $?"), "0\n");

  const std::string summary = test::ReadFile(dir_.path() / "out" / stem / "summary.txt");
  // The verdicts open it, under its title line, in both languages.
  const std::string opening = summary.substr(summary.find('\n') + 1);
  EXPECT_EQ(opening.rfind("诊断结论 [server-error] 服务器回答 HTTP 503 建议：请稍后再试\n"
                          "Diagnosis [server-error] The server answered HTTP 503 Fix: Try later\n",
                          0),
            0U)
      << summary;
  const json diagnosis = json::parse(test::ReadFile(dir_.path() / "out" / stem / "diagnosis.json"));
  ASSERT_EQ(diagnosis["verdicts"].size(), 1U) << diagnosis.dump();
  EXPECT_EQ(diagnosis["verdicts"][0]["code"], "server-error");
  EXPECT_EQ(diagnosis["verdicts"][0]["hosts"], json::array({"cdn.example.com"}));
  EXPECT_EQ(diagnosis["verdicts"][0]["facts"]["status"], "503");
  EXPECT_EQ(diagnosis["verdicts"][0]["fix_zh"], "请稍后再试");
  EXPECT_NE(summary.find("关闭代理"), std::string::npos) << summary;
  EXPECT_NE(summary.find("未送达 not delivered"), std::string::npos) << summary;
  EXPECT_EQ(test::ReadFile(dir_.path() / "out" / stem / "record.json"),
            "{\"pl_ping\":\"通过\",\"token\":\"***\"}\n");
}

TEST_F(BundleTest, NoPlantedSecretInTheZipOrAnyEntry) {
  auto path = WriteBundle(sources_);
  ASSERT_TRUE(path.ok()) << path.error().text;
  const fs::path out = dir_.path() / "out";
  ASSERT_TRUE(ReadZip(path.value(), out).contains("entries"));
  const std::string raw = test::ReadFile(path.value());
  std::vector<std::string> texts = {raw};
  for (const auto& f : fs::recursive_directory_iterator(out)) {
    if (f.is_regular_file()) texts.push_back(test::ReadFile(f.path()));
  }
  for (const auto& secret : kPlanted) {
    for (const auto& text : texts) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " found";
    }
  }
  // The facts stay: the proxy's address, the mail host.
  const std::string stem = platform::PathFromUtf8(path.value()).stem().string();
  EXPECT_NE(test::ReadFile(out / stem / "logs/tool/20261216.log").find("http://***@10.0.0.8:3128"),
            std::string::npos);
  EXPECT_NE(test::ReadFile(out / stem / "conf/email.yaml").find("host: smtp.example.com"), std::string::npos);
}

// A 100 MiB tool log: only its newest 2 MiB, from the start of an entry; the
// cut is in the manifest, and memory stays far below the log's size.
TEST_F(BundleTest, HugeLogGivesItsNewestEntriesWithinBoundedMemory) {
  {
    std::ofstream log(desktop_ / "logs" / "20261216.log", std::ios::binary | std::ios::trunc);
    const std::string entry = LogLine("Info: ", std::string(200, 'x') + " entry") + "  a continuation line\n";
    for (std::size_t written = 0; written < (100u << 20); written += entry.size()) log << entry;
    log << LogLine("ERROR: ", "the newest entry");
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
  auto path = WriteBundle(sources_);
  ASSERT_TRUE(path.ok()) << path.error().text;
  std::ifstream status("/proc/self/status");
  std::string line;
  long peak_kib = 0;
  long now_kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stol(line.substr(6));
    if (line.rfind("VmRSS:", 0) == 0) now_kib = std::stol(line.substr(6));
  }
  EXPECT_LT(peak_kib - now_kib, 32 * 1024) << "peak " << peak_kib << " KiB, now " << now_kib << " KiB";

  const fs::path out = dir_.path() / "out";
  ASSERT_TRUE(ReadZip(path.value(), out).contains("entries"));
  const std::string stem = platform::PathFromUtf8(path.value()).stem().string();
  const std::string tail = test::ReadFile(out / stem / "logs/tool/20261216.log");
  EXPECT_LE(tail.size(), 2u << 20);
  EXPECT_GT(tail.size(), 2u << 19);
  EXPECT_EQ(tail.rfind("Info: 2026/12/16", 0), 0U) << tail.substr(0, 80);
  EXPECT_NE(tail.find("the newest entry"), std::string::npos);
  const json manifest = json::parse(test::ReadFile(out / stem / "MANIFEST.json"));
  ASSERT_EQ(manifest["cut"].size(), 1U) << manifest.dump();
  EXPECT_EQ(manifest["cut"][0]["entry"], "logs/tool/20261216.log");
  EXPECT_GT(manifest["cut"][0]["file_bytes"].get<std::uint64_t>(), 100u << 20);
}

TEST_F(BundleTest, KeepsTheNewestFiveAndNumbersAClash) {
  fs::create_directories(desktop_ / "support");
  auto modified = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const char* old :
       {"pelmo-support-20240101-000000", "pelmo-support-20250101-000000", "pelmo-support-20250101-000000-2",
        "pelmo-support-20250601-120000", "pelmo-support-20251201-080000"}) {
    test::WriteFile(desktop_ / "support" / (std::string(old) + ".zip"), "old");
    fs::last_write_time(desktop_ / "support" / (std::string(old) + ".zip"),
                        modified += std::chrono::minutes(1));
  }
  test::WriteFile(desktop_ / "support" / "notes.txt", "the user's own file");
  auto first = WriteBundle(sources_);
  auto second = WriteBundle(sources_);  // the same second: a clash
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(platform::PathFromUtf8(second.value()).stem().string(),
            platform::PathFromUtf8(first.value()).stem().string() + "-2");
  std::vector<std::string> left;
  for (const auto& f : fs::directory_iterator(desktop_ / "support"))
    left.push_back(f.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left.size(), 6U);
  EXPECT_FALSE(fs::exists(desktop_ / "support" / "pelmo-support-20240101-000000.zip"));
  EXPECT_FALSE(fs::exists(desktop_ / "support" / "pelmo-support-20250101-000000.zip"));
  EXPECT_TRUE(fs::exists(desktop_ / "support" / "pelmo-support-20250101-000000-2.zip"));
  EXPECT_TRUE(fs::exists(desktop_ / "support" / "notes.txt"));
}

// The Internet settings' registry, held until a test lets its read go on.
class HangingRegistry final : public platform::Registry {
 public:
  explicit HangingRegistry(std::shared_future<void> go) : go_(std::move(go)) {}
  Result<std::unique_ptr<platform::RegistryKey>> Open(platform::RegRoot, const std::string&,
                                                      std::uint32_t) override {
    go_.wait();
    return Error{"no such key"};
  }

 private:
  std::shared_future<void> go_;
};

// A fact still running when the bundle returns holds what it uses: the
// caller may drop its own hold at once. A fact whose time is spent is not
// started.
TEST_F(BundleTest, FactsOwnWhatTheyUseAndNoneStartsWhenTimeIsSpent) {
  std::promise<void> go;
  auto registry = std::make_shared<HangingRegistry>(go.get_future().share());
  const std::weak_ptr<HangingRegistry> watched = registry;
  {
    BundleSources sources = sources_;
    sources.registry = std::move(registry);
    BundleLimits limits;
    limits.per_fact = std::chrono::milliseconds(200);
    ASSERT_TRUE(WriteBundle(sources, limits).ok());
  }
  EXPECT_FALSE(watched.expired()) << "the fact still running lost what it reads";
  go.set_value();
  for (int i = 0; i < 500 && !watched.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watched.expired()) << "the fact never let go";

  auto started = std::make_shared<std::atomic<int>>(0);
  sources_.system_snapshot = [started] {
    ++*started;
    return std::string("{}");
  };
  BundleLimits spent;
  spent.total = std::chrono::milliseconds(0);
  ASSERT_TRUE(WriteBundle(sources_, spent).ok());
  EXPECT_EQ(started->load(), 0) << "a fact started with no time left";
}

// After the clock or the time zone moved back, the bundle just written has
// the oldest-looking name: it stays, the oldest by modification time goes,
// and a user's copy of a bundle is never touched.
TEST_F(BundleTest, RotationKeepsTheOneJustWrittenAfterTheClockMovedBack) {
  const fs::path folder = desktop_ / "support";
  fs::create_directories(folder);
  auto modified = fs::file_time_type::clock::now() - std::chrono::hours(24);
  const std::vector<std::string> old = {
      "pelmo-support-20990101-000000.zip", "pelmo-support-20990102-000000.zip",
      "pelmo-support-20990103-000000.zip", "pelmo-support-20990104-000000.zip",
      "pelmo-support-20990105-000000-2.zip"};
  for (const auto& name : old) {
    test::WriteFile(folder / name, "old");
    fs::last_write_time(folder / name, modified += std::chrono::minutes(1));
  }
  const std::string copy = "pelmo-support-20000101-000000 (1).zip";
  test::WriteFile(folder / copy, "the user's copy");
  fs::last_write_time(folder / copy, modified - std::chrono::hours(1));
  auto path = WriteBundle(sources_);
  ASSERT_TRUE(path.ok()) << path.error().text;
  EXPECT_TRUE(fs::exists(platform::PathFromUtf8(path.value())));
  EXPECT_FALSE(fs::exists(folder / old[0]));
  for (std::size_t i = 1; i < old.size(); ++i) EXPECT_TRUE(fs::exists(folder / old[i])) << old[i];
  EXPECT_TRUE(fs::exists(folder / copy));
}

// An outside fact that hangs is given up at its limit and named.
TEST_F(BundleTest, HangingFactIsSkippedAndNamed) {
  auto release = std::make_shared<std::promise<void>>();
  sources_.system_snapshot = [wait = release->get_future().share()] {
    wait.wait();
    return std::string("{}");
  };
  BundleLimits limits;
  limits.per_fact = std::chrono::milliseconds(200);
  auto path = WriteBundle(sources_, limits);
  release->set_value();
  ASSERT_TRUE(path.ok()) << path.error().text;
  const fs::path out = dir_.path() / "out";
  ASSERT_TRUE(ReadZip(path.value(), out).contains("entries"));
  const std::string stem = platform::PathFromUtf8(path.value()).stem().string();
  EXPECT_FALSE(fs::exists(out / stem / "system.json"));
  const json manifest = json::parse(test::ReadFile(out / stem / "MANIFEST.json"));
  EXPECT_NE(manifest["missing"].dump().find("system.json"), std::string::npos) << manifest.dump();
}

// network.txt holds a trace of every product host, stage by stage; the
// summary's headline names each failing host, its failing stage and why.
// A proxy in a route is named by host and port only.
TEST_F(BundleTest, TracesEveryHostAndTheHeadlineNamesTheFailingStage) {
  httplib::Server server;
  server.Get("/web/pro/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("busy", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string closed = std::to_string(test::ClosedPort());
  const std::string busy_url = "http://127.0.0.1:" + std::to_string(port) + "/web/pro/";
  const std::string proxied_url = "http://pelmo-page.invalid/web/pro/";
  sources_.trace_targets = {
      {busy_url, {}},
      {proxied_url, {net::TraceRoute::Kind::Proxy, "http://user:proxysecret@127.0.0.1:" + closed}}};
  auto path = WriteBundle(sources_);
  server.stop();
  serving.join();
  ASSERT_TRUE(path.ok()) << path.error().text;
  const fs::path out = dir_.path() / "out";
  ASSERT_TRUE(ReadZip(path.value(), out).contains("entries"));
  const std::string stem = platform::PathFromUtf8(path.value()).stem().string();
  const std::string network = test::ReadFile(out / stem / "network.txt");
  EXPECT_EQ(
      network.rfind("== 连接诊断 Connection traces ==\n" + busy_url + "\n127.0.0.1 (http://127.0.0.1:", 0),
      0U)
      << network;
  EXPECT_NE(network.find("  HTTP: 503, 失败 failed: HTTP 503\n"), std::string::npos) << network;
  EXPECT_NE(network.find(proxied_url + "\npelmo-page.invalid (http://pelmo-page.invalid:80)\n"),
            std::string::npos)
      << network;
  EXPECT_NE(network.find("  代理 proxy: 127.0.0.1:" + closed +
                         ", 失败 failed: the proxy cannot be reached: Connection refused\n"),
            std::string::npos)
      << network;
  EXPECT_NE(network.find("== 网卡 Adapters =="), std::string::npos) << "the other facts follow";

  const std::string summary = test::ReadFile(out / stem / "summary.txt");
  const std::string headline =
      "连接诊断 Trace: 127.0.0.1 [HTTP]: The server 127.0.0.1 answered HTTP 503: the fault is "
      "on the server itself / 服务器 127.0.0.1 回答 HTTP 503：问题在服务器本身 | "
      "pelmo-page.invalid [连接 connect]: The connection to 127.0.0.1:" +
      closed + " was refused: nothing listens there or a firewall rejects it / 连接 127.0.0.1:" + closed +
      " 被拒绝：那里没有服务在监听，或被防火墙拒绝\n";
  EXPECT_NE(summary.find(headline), std::string::npos) << summary;
  EXPECT_LT(summary.find("连接诊断 Trace: "), summary.find("== 检测结果 Result card =="));
  for (const auto& entry : fs::recursive_directory_iterator(out / stem)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(test::ReadFile(entry.path()).find("proxysecret"), std::string::npos) << entry.path();
  }
  const json manifest = json::parse(test::ReadFile(out / stem / "MANIFEST.json"));
  EXPECT_TRUE(manifest["took_ms"].contains("network: connection traces")) << manifest.dump();
}

// After a check, a target the check already traced keeps that trace in
// network.txt and is not traced again; only the others are.
TEST_F(BundleTest, TracesOnlyTheTargetsTheCheckHasNotTraced) {
  httplib::Server server;
  std::atomic<int> known_hits{0};
  std::atomic<int> fresh_hits{0};
  server.Get("/known", [&](const httplib::Request&, httplib::Response& res) {
    ++known_hits;
    res.set_content("k", "text/plain");
  });
  server.Get("/fresh", [&](const httplib::Request&, httplib::Response& res) {
    ++fresh_hits;
    res.status = 503;
    res.set_content("busy", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  net::HostTrace known;
  known.host = "127.0.0.1";
  known.port = port;
  known.lookup = {net::StageState::Passed, 0, {}};
  known.connected_to = "127.0.0.1:" + std::to_string(port);
  known.connect = {net::StageState::Failed, 0, "planted by the check"};
  sources_.trace_targets = {{base + "/known", {}}, {base + "/fresh", {}}};
  sources_.traced = {{{base + "/known", {}}, known}};
  auto path = WriteBundle(sources_);
  server.stop();
  serving.join();
  ASSERT_TRUE(path.ok()) << path.error().text;
  EXPECT_EQ(known_hits.load(), 0) << "traced again";
  EXPECT_EQ(fresh_hits.load(), 1);
  const fs::path out = dir_.path() / "out";
  ASSERT_TRUE(ReadZip(path.value(), out).contains("entries"));
  const std::string stem = platform::PathFromUtf8(path.value()).stem().string();
  const std::string network = test::ReadFile(out / stem / "network.txt");
  EXPECT_NE(network.find(base + "/known\n127.0.0.1 (http://127.0.0.1:" + std::to_string(port) + ")\n"),
            std::string::npos)
      << network;
  EXPECT_NE(network.find("失败 failed: planted by the check"), std::string::npos) << network;
  EXPECT_NE(network.find("  HTTP: 503, 失败 failed: HTTP 503\n"), std::string::npos) << network;
}

// A folder where nothing can be written (read-only, then full): a clear
// error, and no file under a bundle's name, finished or not.
TEST_F(BundleTest, ReadOnlyOrFullFolderLeavesNoFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const fs::path support = desktop_ / "support";
  fs::create_directories(support);
  {
    std::mt19937 random(3);
    std::string noise(1u << 20, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    test::WriteFile(desktop_ / "logs" / "20261216.log", noise);
  }
  struct Case {
    const char* what;
    unsigned long flags;
    const char* options;
  };
  for (const Case& c : {Case{"read-only", MS_RDONLY, "size=1m"}, Case{"full", 0, "size=64k"}}) {
    ASSERT_EQ(::mount("tmpfs", support.c_str(), "tmpfs", c.flags, c.options), 0) << c.what;
    auto path = WriteBundle(sources_);
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(support)) left.push_back(f.path().filename().string());
    ::umount2(support.c_str(), MNT_DETACH);
    EXPECT_FALSE(path.ok()) << c.what;
    if (!path.ok()) {
      EXPECT_FALSE(path.error().text.empty()) << c.what;
    }
    EXPECT_TRUE(left.empty()) << c.what << ": " << (left.empty() ? "" : left.front());
  }
}

}  // namespace
}  // namespace pelmo::bundle
