#include "base/config.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "Email/email.hpp"
#include "base/yaml_text.hpp"
#include "log/logger.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::base {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr const char* kConfigAsCreated =
    "listen: :9992\n"
    "ServerAdress: 10.1.2.3\n"
    "SavePath: /home/u1/logs\n"
    "LogPath: \"\"\n"
    "WebRun: false\n"
    "NetRun: false\n"
    "AutoOpen: false\n"
    "IsServer: false\n"
    "bowls: false\n"
    "strslice: []\n"
    "auth: []\n"
    "keymap: {}\n"
    "lang: en\n"
    "SocketConf:\n"
    "  ip: 10.1.2.3\n"
    "  port: \"8000\"\n"
    "PicSavePath: \"\"\n"
    "upgrade: http://10.1.2.3:9992\n";

constexpr const char* kEmailAsCreated =
    "host: \"\"\nport: 0\nusername: \"\"\npassword: \"\"\nfrom: \"\"\nalias: \"\"\n"
    "ErrorAlertGroup:\n  to: \"\"\n  cc: \"\"\nApiTestGroup:\n  to: \"\"\n  cc: \"\"\n";

// Captures the standard error log into a file for the life of the object.
class StdLogCapture {
 public:
  StdLogCapture() {
    auto f = log::OpenLogFile(dir_ / "stdlog.txt");
    log::SetStdLogTarget(f.value());
  }
  ~StdLogCapture() { log::SetStdLogTarget(nullptr); }
  StdLogCapture(const StdLogCapture&) = delete;
  StdLogCapture& operator=(const StdLogCapture&) = delete;
  [[nodiscard]] std::string text() const { return ReadFile(dir_ / "stdlog.txt"); }

 private:
  TempDir dir_;
};

TEST(ConfigFiles, ThreeStartsFromAnEmptyWorkingFolder) {
  TempDir work;
  StdLogCapture stdlog;
  auto start = [&] {
    CaptureStdout();
    Email::EmailLoad mail = Email::GetEmailConfig(work.str());
    ConfigLoad config = GetConfig(work.str(), "10.1.2.3", "/home/u1");
    return std::make_tuple(mail, config, GetCapturedStdout());
  };

  // First start: no "conf" yet, so the mail file cannot be created.
  auto [mail1, config1, out1] = start();
  EXPECT_FALSE(mail1.ok);
  EXPECT_NE(out1.find("open " + work.str() + "/conf/email.yaml: No such file or directory\n"),
            std::string::npos);
  EXPECT_EQ(config1.error, "配置文件不存在 " + work.str() + "/conf/config.yaml");
  EXPECT_EQ(config1.config.Lang, "en");
  EXPECT_EQ(ReadFile(work / "conf/config.yaml"), kConfigAsCreated);
  EXPECT_FALSE(std::filesystem::exists(work / "conf/email.yaml"));
  EXPECT_NE(stdlog.text().find(" 创建配置文件\n"), std::string::npos);
  EXPECT_NE(stdlog.text().find(" 获取配置文件失败使用默认配置，如自定义配置请修改" + work.str() +
                               "/conf/config.yaml\n"),
            std::string::npos);

  // Second start: the mail file is created now, the main one is read.
  auto [mail2, config2, out2] = start();
  EXPECT_FALSE(mail2.ok);
  EXPECT_EQ(out2, "创建配置文件\n");
  EXPECT_EQ(ReadFile(work / "conf/email.yaml"), kEmailAsCreated);
  EXPECT_EQ(config2.error, work.str() + "/conf/config.yaml");
  EXPECT_EQ(config2.config.Listen, ":9992");
  EXPECT_EQ(config2.config.SocketConf.Port, "8000");
  EXPECT_EQ(config2.config.Upgrade, "http://10.1.2.3:9992");

  // Later starts: both read, nothing printed, nothing rewritten.
  auto [mail3, config3, out3] = start();
  EXPECT_TRUE(mail3.ok);
  EXPECT_EQ(out3, "");
  EXPECT_EQ(ReadFile(work / "conf/config.yaml"), kConfigAsCreated);
}

// A disk that fills up while a configuration file is written: the close (or
// write) fails, and the tool says so exactly as for a file it could not
// create, never "创建配置文件". The full disk is a one-page tmpfs, mounted
// over "conf" in a mount namespace of a child process of its own.
TEST(ConfigFiles, FullDiskIsReportedLikeAFailedCreate) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir work;
  std::filesystem::create_directories(work / "conf");
  const std::string out_file = work / "stdout.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (work / "conf").c_str(), "tmpfs", 0, "size=4k") != 0) {
      ::_exit(77);
    }
    WriteFile(work / "conf/filler", std::string(4096, 'x'));
    StdLogCapture stdlog;
    CaptureStdout();
    Email::EmailLoad mail = Email::GetEmailConfig(work.str());
    ConfigLoad config = GetConfig(work.str(), "10.1.2.3", "/home/u1");
    WriteFile(out_file, GetCapturedStdout() + "\n--stdlog--\n" + stdlog.text());
    ::_exit(mail.ok || config.error.rfind("配置文件不存在 ", 0) != 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(out_file);
  const std::string out = ReadFile(out_file);
  EXPECT_NE(out.find("open " + work.str() + "/conf/email.yaml: No space left on device\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" open " + work.str() + "/conf/config.yaml: No space left on device\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("创建配置文件"), std::string::npos) << out;
}

struct ReadCase {
  const char* name;
  const char* yaml;
  bool fails;
  std::string log_path;
  std::string lang;
  std::string listen;
};

class ConfigRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ConfigRead, IsLenientAboutKeysAndStrictAboutKinds) {
  const ReadCase& c = GetParam();
  TempDir work;
  std::filesystem::create_directory(work / "conf");
  WriteFile(work / "conf/config.yaml", c.yaml);
  CaptureStdout();
  ConfigLoad load = GetConfig(work.str(), "10.1.2.3", "/home/u1");
  std::string out = GetCapturedStdout();
  EXPECT_EQ(load.config.LogPath, c.log_path);
  EXPECT_EQ(load.config.Lang, c.lang);
  EXPECT_EQ(load.config.Listen, c.listen);
  if (c.fails) {
    EXPECT_EQ(out.rfind("err: ", 0), 0U) << out;
    EXPECT_EQ(load.error.rfind("配置文件转结构体失败 " + work.str() + "/conf/config.yaml ", 0), 0U)
        << load.error;
  } else {
    EXPECT_EQ(out, "");
    EXPECT_EQ(load.error, work.str() + "/conf/config.yaml");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRead,
    testing::Values(ReadCase{"OnlyLogPath", "LogPath: D:/x\n", false, "D:/x", "", ""},
                    ReadCase{"UnknownKeyIgnored", "foo: 1\nlang: zh\n", false, "", "zh", ""},
                    ReadCase{"BareKeyIsEmpty", "LogPath:\nlisten: :1\n", false, "", "", ":1"},
                    ReadCase{"BrokenYaml", "lang: [en\n", true, "", "", ""},
                    ReadCase{"WrongKindKeepsOtherFields", "WebRun: maybe\nlang: zh\nLogPath: /l\n", true,
                             "/l", "zh", ""},
                    ReadCase{"ListWhereTextExpected", "listen: [1, 2]\nlang: zh\n", true, "", "zh", ""}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ConfigRead, FolderNamedLikeTheFileGivesInitialRecordAndCreatesNothing) {
  TempDir work;
  std::filesystem::create_directories(work / "conf/config.yaml");
  CaptureStdout();
  ConfigLoad load = GetConfig(work.str(), "10.1.2.3", "root");
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out.rfind("err: read " + work.str() + "/conf/config.yaml: Is a directory", 0), 0U) << out;
  EXPECT_EQ(load.error.rfind("读取配置文件失败 " + work.str() + "/conf/config.yaml ", 0), 0U);
  EXPECT_EQ(load.config.SavePath, "root/logs");
  EXPECT_EQ(load.config.Lang, "en");
  EXPECT_TRUE(std::filesystem::is_directory(work / "conf/config.yaml"));
}

TEST(EmailRead, LettersForPortFailButOtherFieldsAreFilled) {
  TempDir work;
  std::filesystem::create_directory(work / "conf");
  WriteFile(work / "conf/email.yaml", "host: smtp.example\nport: abc\nErrorAlertGroup:\n  to: ops\n");
  StdLogCapture stdlog;
  CaptureStdout();
  Email::Start(work.str());
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out.rfind("err: ", 0), 0U);
  EXPECT_EQ(Email::Conf().Host, "smtp.example");
  EXPECT_EQ(Email::Conf().Port, 0);
  EXPECT_EQ(Email::Conf().ErrorAlertGroup.To, "ops");
  EXPECT_NE(stdlog.text().find(" 邮件配置获取失败\n"), std::string::npos);
}

TEST(YamlText, QuotesWhatWouldReadBackAsAnotherKind) {
  struct Case {
    const char* text;
    const char* written;
  };
  for (const Case& c : {Case{"", "\"\""}, Case{"8000", "\"8000\""}, Case{"true", "\"true\""},
                        Case{"No", "\"No\""}, Case{"null", "\"null\""}, Case{"1.5e3", "\"1.5e3\""},
                        Case{":9992", ":9992"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"a: b", "\"a: b\""},
                        Case{"#x", "\"#x\""}, Case{"C:\\Users\\u1/logs", "C:\\Users\\u1/logs"},
                        Case{" lead", "\" lead\""}, Case{"line\nbreak", "\"line\\nbreak\""}}) {
    EXPECT_EQ(YamlScalar(c.text), c.written) << c.text;
  }
}

TEST(YamlText, LongTextFoldsAndReadsBackUnchanged) {
  TempDir work;
  Config c = InitialConfig("10.1.2.3", "/home/u1");
  c.PicSavePath = std::string(60, 'a') + " " + std::string(30, 'b') + " " + std::string(10, 'c');
  std::string yaml = ConfigYaml(c);
  std::size_t longest = 0;
  std::size_t start = 0;
  for (std::size_t nl = yaml.find('\n'); nl != std::string::npos;
       start = nl + 1, nl = yaml.find('\n', start)) {
    longest = std::max(longest, nl - start);
  }
  EXPECT_LE(longest, 80U);
  Config back;
  EXPECT_TRUE(DecodeConfig(yaml, back).ok());
  EXPECT_EQ(back.PicSavePath, c.PicSavePath);
}

// YAML takes "key: value" only for keys up to 1024 characters; longer keys
// of the key map must still read back.
TEST(YamlText, KeysOfAnyLengthReadBack) {
  for (const std::size_t length : {1000U, 1001U, 1024U, 1025U, 5000U}) {
    SCOPED_TRACE(length);
    Config c = InitialConfig("10.1.2.3", "/home/u1");
    c.KeyMap[std::string(length, '6')] = "long key";
    c.KeyMap["short"] = std::string(length, 'v');
    c.KeyMap[std::string(length / 2, 'x') + " " + std::string(length / 2, 'y')] = "";
    const std::string yaml = ConfigYaml(c);
    Config back;
    ASSERT_TRUE(DecodeConfig(yaml, back).ok()) << yaml;
    EXPECT_EQ(back.KeyMap, c.KeyMap);
    EXPECT_EQ(ConfigYaml(back), yaml);
  }
}

}  // namespace
}  // namespace pelmo::base
