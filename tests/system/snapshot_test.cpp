/*
 * Checks the machine snapshot: SystemInfo reads each source through env and returns a map of named
 * values, which the tests compare in full or key by key. The fixture's fake machine supplies the
 * readings, so a test first fills it with FullMachine or leaves sources failing, then calls
 * SystemInfo or GetProductUUID. Standard output is captured around many of these calls because
 * source failures are reported there. The plain TEST cases exercise the helpers that choose, slice
 * and format values, with no machine at all. The last test swaps in the facilities of the machine
 * it runs on.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/checks/system_snapshot.hpp"
#include "app/core/user_home.hpp"
#include "platform/posix/posix_facilities.hpp"
#include "platform/user.hpp"
#include "system_fixture.hpp"

namespace pelmo::app {
namespace {

using platform::NetInterface;

class SnapshotTest : public test::SystemFixture {
 protected:
  // Makes the fake sources readable; a test that needs one special reading calls this first and
  // then overwrites that source.
  void FullMachine() {
    auto& h = os->hostinfo;
    h.host_name = std::string("DESKTOP-7Q2");
    h.processors = 8;
    h.edition = std::string("Microsoft Windows 10 Pro");
    platform::MemoryStatus m;
    m.total = 16000;
    m.available = 6000;
    // Deliberately not derived from the sizes: (16000 - 6000) / 16000 would be 62%, so an expected
    // "45%" proves that usedPercent comes from this field.
    m.load = 45;
    h.memory = m;
    h.interfaces = std::vector<NetInterface>{{"以太网", {0x00, 0x1A, 0x2b, 0xFF, 0x04, 0x05}}};
    os->disk.SetLetters("C");
    os->disk.space["C:"] = platform::DiskSpace{100, 40};
    // wmic's column layout: the header line is 42 bytes, the value line
    // ends in two blanks, and an empty line follows.
    os->cmd.replies["wmic"] = {
        "UUID" + std::string(35, ' ') + "\r\r\n4C4C4544-0042-3610-8052-B4C04F4E4C31  \r\r\n\r\r\n", 0, true};
  }
};

TEST_F(SnapshotTest, KeysValuesAndTypes) {
  FullMachine();
  testing::internal::CaptureStdout();
  Snapshot s = SystemInfo(env);
  // With every source readable nothing may be printed; any text here would mean a source was
  // reported as failed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Equality covers the value types too: CpuNum is signed and the memory sizes unsigned, and a
  // variant holding int64 8 differs from one holding uint64 8. used is total minus available,
  // 16000 - 6000 = 10000, while free repeats available.
  const Snapshot expected = {
      {"os", std::string("windows")},
      {"GOARCH", std::string("amd64")},
      {"ComputerName", std::string("DESKTOP-7Q2")},
      {"CpuNum", std::int64_t{8}},
      {"Platform", std::string("Microsoft Windows 10 Pro")},
      {"Mempry", std::uint64_t{16000}},
      {"available", std::uint64_t{6000}},
      {"used", std::uint64_t{10000}},
      {"free", std::uint64_t{6000}},
      {"usedPercent", std::string("45%")},
      {"disk", std::optional<std::vector<diskusage>>(std::vector<diskusage>{{"C:", 100, 40}})},
      {"currentUser", GetUserHome()},
      {"macAddress", std::string("00:1a:2b:ff:04:05")},
      {"productUUID", std::string("4C4C4544-0042-3610-8052-B4C04F4E4C31")},
      {"buffers", std::uint64_t{0}},
      {"shared", std::uint64_t{0}},
      {"cached", std::uint64_t{0}},
  };
  EXPECT_EQ(s, expected);
  // One call proves that wmic is run once per snapshot, and only for the UUID.
  EXPECT_EQ(os->cmd.calls.size(), 1U);
  EXPECT_EQ(os->cmd.calls[0].args, (std::vector<std::string>{"csproduct", "get", "uuid"}));
  EXPECT_TRUE(label.shown.empty()) << "the snapshot changes no label";
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(LogText(), "");
}

TEST_F(SnapshotTest, EverySourceFailingStillGivesTheWholeMap) {
  // The default fake machine: nothing can be read.
  os->hostinfo.interfaces = Error{"no adapters"};
  testing::internal::CaptureStdout();
  Snapshot s = SystemInfo(env);
  const std::string out = testing::internal::GetCapturedStdout();
  // The exact text also fixes the order: the adapter error comes first and ends its line, the wmic
  // error follows without a newline. The other failed sources print nothing.
  EXPECT_EQ(out,
            "Poor soul, here is what you got: no adapters\n"
            "exec: \"wmic\": executable file not found in %PATH%");
  // Counted before the lookups below, because operator[] of a standard map inserts a missing key
  // and would hide the gap.
  EXPECT_EQ(s.size(), 17U);
  EXPECT_EQ(s["ComputerName"], SnapshotValue(std::string()));
  EXPECT_EQ(s["Platform"], SnapshotValue(std::string()));
  EXPECT_EQ(s["Mempry"], SnapshotValue(std::uint64_t{0}));
  EXPECT_EQ(s["used"], SnapshotValue(std::uint64_t{0}));
  // Unread memory gives an empty text, not "0%", which is the answer for a real load of 0.
  EXPECT_EQ(s["usedPercent"], SnapshotValue(std::string()));
  // A failed disk reading is an empty optional, distinct from a list with no disks.
  EXPECT_EQ(s["disk"], SnapshotValue(std::optional<std::vector<diskusage>>()));
  EXPECT_EQ(s["macAddress"], SnapshotValue(std::string()));
  EXPECT_EQ(s["productUUID"], SnapshotValue(std::string()));
}

// wmic first: when it ends with status 0, its slice whatever it holds; the
// firmware table only when wmic cannot be started or fails.
TEST_F(SnapshotTest, ProductUuidFromWmicElseFromTheFirmware) {
  // 86 bytes: a 42-byte header line, 36 of UUID, 2 blanks and two 3-byte line ends. The slice
  // drops the first 42 and the last 8, so bytes 42 to 78 are exactly the UUID.
  const std::string wmic_ok =
      "UUID" + std::string(35, ' ') + "\r\r\n4C4C4544-0042-3610-8052-B4C04F4E4C31  \r\r\n\r\r\n";
  const std::string firmware = "C719123D-C5C4-4A40-AA1F-6D2A48ADFDA4";
  struct Case {
    const char* name;
    // Output, exit status, and whether the program could be started at all; false gives the "not
    // found" message.
    test::FakeCommands::Reply wmic;
    Result<std::string> table;
    std::string uuid;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"wmic answers: its bytes, the table is not read",
       {wmic_ok, 0, true},
       firmware,
       "4C4C4544-0042-3610-8052-B4C04F4E4C31",
       ""},
      {"no wmic", {"", 0, false}, firmware, firmware, "exec: \"wmic\": executable file not found in %PATH%"},
      {"wmic fails", {"Alias not found.\r\n", 1, true}, firmware, firmware, "exit status 1"},
      {"wmic answers a blank value: the blanks of the slice",
       {"UUID" + std::string(35, ' ') + "\r\r\n" + std::string(38, ' ') + "\r\r\n\r\r\n", 0, true},
       firmware,
       std::string(36, ' '),
       ""},
      {"wmic answers its header only: 50 bytes or fewer, whole",
       {"UUID  \r\r\n\r\r\n", 0, true},
       firmware,
       "UUID  \r\r\n\r\r\n",
       ""},
      {"wmic answers something else",
       {"UUID" + std::string(38, ' ') + "not a uuid at all\r\n12345678", 0, true},
       firmware,
       "not a uuid at all\r",
       ""},
      {"wmic answers nothing", {"", 0, true}, firmware, "", ""},
      {"neither",
       {"", 0, false},
       Error{"the SMBIOS table holds no system UUID"},
       "",
       "exec: \"wmic\": executable file not found in %PATH%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os->cmd.replies["wmic"] = c.wmic;
    os->hostinfo.firmware_uuid = c.table;
    // Captured anew for each row, since GoogleTest allows only one stdout capture at a time.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetProductUUID(env), c.uuid);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

TEST_F(SnapshotTest, MemoryLoadBounds) {
  FullMachine();
  for (std::uint32_t load : {0U, 100U}) {
    platform::MemoryStatus m;
    m.total = 10;
    // Keeps the sizes in step with the load: all 10 available at 0, none at 100.
    m.available = load == 0 ? 10 : 0;
    m.load = load;
    os->hostinfo.memory = m;
    EXPECT_EQ(SystemInfo(env)["usedPercent"], SnapshotValue(std::to_string(load) + "%"));
  }
}

TEST_F(SnapshotTest, CurrentUserFallsBackToRoot) {
  FullMachine();
  const char* home = std::getenv("HOME");
  // Copied because unsetenv may invalidate the pointer that getenv returned.
  const std::string saved = home != nullptr ? home : "";
  ::unsetenv("HOME");
  // Asked while HOME is unset, so the expected value comes from the same environment that
  // SystemInfo sees.
  const auto account = platform::UserHomeDir();
  Snapshot s = SystemInfo(env);
  // Restored before the check, as the environment is shared by the whole test process.
  if (home != nullptr) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(s["currentUser"], SnapshotValue(account.value_or("root")));
}

struct MacCase {
  const char* name;
  std::vector<NetInterface> interfaces;
  std::string mac;
};

// The first listed interface with a wanted name decides, whichever name it is. If it has no
// address the result is empty and the search does not go on to the next one.
TEST(LocalMac, ChoiceRules) {
  const std::vector<std::uint8_t> a = {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
  const std::vector<std::uint8_t> b = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  const std::vector<MacCase> cases = {
      {"English names", {{"Ethernet", a}, {"Wi-Fi", b}}, ""},
      {"WLAN listed first wins", {{"Loopback", {}}, {"WLAN", a}, {"以太网", b}}, "aa:bb:cc:01:02:03"},
      {"本地连接", {{"本地连接", b}}, "10:20:30:40:50:60"},
      {"first wanted has no address", {{"以太网", {}}, {"WLAN", a}}, ""},
      {"case-sensitive", {{"wlan", a}}, ""},
      {"no interfaces", {}, ""},
      {"eight-byte address", {{"WLAN", {1, 2, 3, 4, 5, 6, 7, 8}}}, "01:02:03:04:05:06:07:08"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseMac(c.interfaces), c.mac) << c.name;
}

TEST(ProductUuid, SlicesTheCommandOutput) {
  const std::string fifty(50, 'a');
  EXPECT_EQ(SliceUuidOutput(fifty), fifty) << "50 bytes: whole";
  // One byte over the limit: 51 - 8 = 43, so only byte 42 is left.
  std::string fifty_one = std::string(42, 'a') + "X" + std::string(8, 'b');
  EXPECT_EQ(SliceUuidOutput(fifty_one), "X") << "51 bytes: offset 42 to 43";
  EXPECT_EQ(SliceUuidOutput(" \n "), " \n ") << "short output is untrimmed";
  // Newlines inside the slice are removed but carriage returns stay.
  EXPECT_EQ(SliceUuidOutput(std::string(42, 'h') + "a\nb\r\nc" + std::string(8, 't')), "ab\rc");
  EXPECT_EQ(SliceUuidOutput(""), "");
}

TEST(EditionName, MicrosoftPrefixAndServicePack) {
  using platform::WindowsEditionName;
  EXPECT_EQ(WindowsEditionName("Windows 10 Pro", std::nullopt), "Microsoft Windows 10 Pro");
  EXPECT_EQ(WindowsEditionName("Microsoft Windows 7 Ultimate", std::string("Service Pack 1")),
            "Microsoft Windows 7 Ultimate Service Pack 1");
  // The prefix test looks for the bare word, with no blank after it.
  EXPECT_EQ(WindowsEditionName("MicrosoftX", std::nullopt), "MicrosoftX");
  // An empty service pack still adds its separating blank, unlike nullopt, hence two blanks.
  EXPECT_EQ(WindowsEditionName("", std::string("")), "Microsoft  ");
}

TEST(LinuxHost, ParsesMeminfoAndOsRelease) {
  using platform::posix::ParseMeminfo;
  using platform::posix::ParseOsRelease;
  auto m = ParseMeminfo(
      "MemTotal:       16000 kB\nMemFree:  100 kB\nMemAvailable:    4000 kB\nBuffers:  10 kB\n"
      "Cached:  200 kB\nSwapCached: 7 kB\nShmem:  30 kB\n");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value().total, 16000U * 1024U);
  EXPECT_EQ(m.value().available, 4000U * 1024U);
  // (16000 - 4000) / 16000 = 75%, from MemAvailable and not MemFree.
  EXPECT_EQ(m.value().load, 75U);
  EXPECT_EQ(m.value().buffers, 10U * 1024U);
  // SwapCached, which ends in the same word, must not be taken for Cached.
  EXPECT_EQ(m.value().cached, 200U * 1024U);
  EXPECT_EQ(m.value().shared, 30U * 1024U);
  EXPECT_FALSE(ParseMeminfo("MemFree: 1 kB\n").ok());
  // PRETTY_NAME wins although NAME comes first, and its quotes are stripped.
  EXPECT_EQ(
      ParseOsRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n").value(),
      "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(ParseOsRelease("NAME=Alpine\n").value(), "Alpine");
  EXPECT_FALSE(ParseOsRelease("ID=x\n").ok());
}

// The real facilities of this machine give a complete, plausible snapshot;
// the registry-only parts fail the way the product describes.
TEST_F(SnapshotTest, RealMachine) {
  auto real = platform::MakeSystemFacilities();
  // env holds a plain pointer, so real must outlive the calls made through env.
  env.os = real.get();
  testing::internal::CaptureStdout();
  Snapshot s = SystemInfo(env);
  (void)testing::internal::GetCapturedStdout();
  // Zero-filled and passed one byte short, so a truncated name still ends in a null.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(s["ComputerName"], SnapshotValue(std::string(host)));
  EXPECT_GE(std::get<std::int64_t>(s["CpuNum"]), 1);
  EXPECT_GT(std::get<std::uint64_t>(s["Mempry"]), 0U);
  EXPECT_FALSE(std::get<std::string>(s["Platform"]).empty());
  EXPECT_TRUE(std::get<std::optional<std::vector<diskusage>>>(s["disk"]).has_value());
  EXPECT_EQ(s["os"], SnapshotValue(std::string("linux")));
  auto interfaces = real->host().Interfaces();
  ASSERT_TRUE(interfaces.ok());
  bool has_lo = false;
  // The loopback interface must be listed, but with an empty hardware address.
  for (const auto& i : interfaces.value()) has_lo = has_lo || (i.name == "lo" && i.hardware.empty());
  EXPECT_TRUE(has_lo);
}

}  // namespace
}  // namespace pelmo::app
