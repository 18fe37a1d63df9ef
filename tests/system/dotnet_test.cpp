/*
 * Checks how the .NET version is found: first from the folder names in the framework folder and,
 * when none of them fits, from the registry. Framework and RegistryVersion prepare the two
 * sources, and dotNetCheck then returns the version and puts it on the label and into the record.
 * StrToInt, tested at the end, turns text into numbers and gives 0 for whatever is not a whole
 * decimal integer.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/checks/dotnet_version.hpp"
#include "system_fixture.hpp"

namespace pelmo::app {
namespace {

using platform::RegRoot;

class DotNetTest : public test::SystemFixture {
 protected:
  // A framework folder holding `folders` (and `files`), used by the fake.
  void Framework(const std::vector<std::string>& folders, const std::vector<std::string>& files = {}) {
    const std::string root = dir / "Framework64";
    // Removed first because the scan cases reuse the same path; folders left from an earlier case
    // would change the choice.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& f : folders) std::filesystem::create_directory(root + "/" + f);
    for (const auto& f : files) std::ofstream(root + "/" + f) << "x";
    os->hostinfo.dotnet_folder = root;
  }
  void RegistryVersion(const std::string& version) {
    os->reg.At(RegRoot::LocalMachine, kDotNetSetupKey).values["Version"] = version;
  }
};

struct ScanCase {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::optional<std::string> chosen;  // nullopt: the registry fallback
};

TEST_F(DotNetTest, FolderScanWorkedExamples) {
  // A higher major number wins. On a tie the later name wins only if the largest minor number met
  // so far is above 0: v1.1 leaves a 1 behind, so v2.0.50727 replaces v2.0, but without v1.1 the
  // held value is 0 and v2.0 stays.
  const std::vector<ScanCase> cases = {
      {{"v2.0.50727", "v3.0", "v3.5", "v4.0.30319"}, {}, "v4.0.30319"},
      {{"v2.0.50727", "v4.0.30319"}, {}, "v4.0.30319"},
      {{"v3.0", "v3.5"}, {}, "v3.5"},                       // tie taken: max minor now 5
      {{"v2.0", "v2.0.50727"}, {}, "v2.0"},                 // tie not taken: max minor 0
      {{"v1.1", "v2.0", "v2.0.50727"}, {}, "v2.0.50727"},   // minor of v1.1 carries over
      {{"config", "1033", "Framework"}, {}, std::nullopt},  // no "v" in any name
      {{"v4.x"}, {}, "v4.x"},                               // minor not a number: 0
      {{"v2.0"}, {"v9.9"}, "v2.0"},                         // a file is ignored
      {{"xv5.1"}, {}, std::nullopt},                        // major of "x5" is 0
      {{}, {}, std::nullopt},
      {{"V4.0"}, {}, std::nullopt},  // upper-case V is no "v"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.folders));
    Framework(c.folders, c.files);
    EXPECT_EQ(ScanFrameworkFolder(*os->hostinfo.dotnet_folder), c.chosen);
  }
  // A folder that does not exist gives no version and must not throw.
  EXPECT_FALSE(ScanFrameworkFolder(dir / "missing").has_value());
}

TEST_F(DotNetTest, ScanSuccessLeavesTheRegistryAlone) {
  Framework({"v2.0.50727", "v4.0.30319"});
  RegistryVersion("4.8.09037");
  EXPECT_EQ(app.dotNetCheck(), "v4.0.30319");
  EXPECT_EQ(record.Text(".net"), "v4.0.30319");
  EXPECT_EQ(label.shown, std::vector<std::string>{".NET 版本v4.0.30319"});
  // The registry key is not even opened once the scan has found a version.
  EXPECT_TRUE(os->reg.opens.empty());
  EXPECT_EQ(StdLogText(), "");
  EXPECT_EQ(LogText(), "") << "the .NET check writes nothing to the tool log";
}

TEST_F(DotNetTest, RegistryFallbackReadsOnlyAndLogsTheVersion) {
  // A name without "v" makes the scan come back empty, which is what leads to the registry.
  Framework({"config"});
  RegistryVersion("4.8.09037");
  EXPECT_EQ(app.dotNetCheck(), "4.8.09037");
  EXPECT_EQ(record.Text(".net"), "4.8.09037");
  EXPECT_EQ(label.shown.back(), ".NET 版本4.8.09037");
  ASSERT_EQ(os->reg.opens.size(), 1U);
  EXPECT_EQ(os->reg.opens[0].root, RegRoot::LocalMachine);
  EXPECT_EQ(os->reg.opens[0].path, "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full");
  EXPECT_EQ(os->reg.opens[0].access, platform::kKeyRead) << "read access is enough to read the version";
  EXPECT_EQ(os->reg.open_keys, 0);
  EXPECT_NE(StdLogText().find(" 4.8.09037\n"), std::string::npos);
}

TEST_F(DotNetTest, NeitherSourceGivesAVersion) {
  // Variant 0 has neither folder nor key, variant 1 a key without the value, variant 2 a key that
  // refuses to open. All three must look the same to the user.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    // Drops the whole key, including an open error set on it.
    os->reg.keys.clear();
    if (variant == 1) os->reg.At(RegRoot::LocalMachine, kDotNetSetupKey);  // key without "Version"
    if (variant == 2) os->reg.At(RegRoot::LocalMachine, kDotNetSetupKey).open_error = "Access is denied.";
    os->hostinfo.dotnet_folder = variant == 0 ? std::nullopt : std::optional<std::string>(dir / "missing");
    EXPECT_EQ(app.dotNetCheck(), "");
    EXPECT_EQ(record.Text(".net"), "未获取到");
    EXPECT_EQ(label.shown.back(), ".NET 版本获取失败");
    EXPECT_EQ(os->reg.open_keys, 0);
  }
}

TEST_F(DotNetTest, EmptyRegistryTextIsStoredAndCountsAsFailed) {
  RegistryVersion("");
  EXPECT_EQ(app.dotNetCheck(), "");
  // An empty text that was read is stored as it is, unlike a failed read, which stores 未获取到. The
  // caller gets "" in both situations.
  EXPECT_EQ(record.Text(".net"), "");
  EXPECT_EQ(label.shown.back(), ".NET 版本");
}

// The whole text must be one number with at most one sign. Both ends of the 64-bit range are
// accepted, while a number beyond it gives 0 and is not clamped to the limit. A result of 0
// therefore does not tell "0" from unreadable text.
TEST(StrToInt, DecimalIntegersOrZero) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"4", 4},
      {"30319", 30319},
      {"+7", 7},
      {"-3", -3},
      {"", 0},
      {"x5", 0},
      {"4x", 0},
      {" 4", 0},
      {"4 ", 0},
      {"+", 0},
      {"--1", 0},
      {"99999999999999999999", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x10", 0},
      {"١", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StrToInt(text), value) << text;
}

}  // namespace
}  // namespace pelmo::app
