/*
 * Checks the disk space check on a fake set of drives and on the machine's real root filesystem,
 * and the step that turns mounts into drives. Fixture tests fill the fake, run GetDiskInfo or
 * app.diskCheck, and compare the warnings returned with what reached the label, the pauses, the
 * log and the record. The mount tests call the POSIX code directly and need no fixture.
 */
#include <sys/statvfs.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "app/checks/disk_info.hpp"
#include "platform/posix/posix_facilities.hpp"
#include "system_fixture.hpp"

namespace pelmo::app {
namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;

class DiskTest : public test::SystemFixture {
 protected:
  // The total is set to twice the free space, so 3 GiB free is later listed as 6 GiB in total.
  // SetLetters decides separately which drives are listed at all.
  void Drive(const std::string& path, std::uint64_t free) {
    os->disk.space[path] = platform::DiskSpace{free * 2, free};
  }
};

TEST_F(DiskTest, ThresholdIsOneGibibyteAndLabelShowsWholeGiBRoundedDown) {
  os->disk.SetLetters("CDE");
  Drive("C:", kGiB);                                                          // exactly 1 GiB passes
  Drive("D:", kGiB - 1);                                                      // one byte less warns
  Drive("E:", static_cast<std::uint64_t>(57.9 * static_cast<double>(kGiB)));  // shows 57
  auto warnings = app.diskCheck();
  EXPECT_EQ(warnings, std::vector<std::string>{"磁盘 D: 不足1GB"});
  // Drives with enough room are shown first and the warnings after them, so D: comes last although
  // its letter lies between C: and E:. The two one-second pauses below go with C: and E:.
  EXPECT_EQ(label.shown,
            (std::vector<std::string>{"磁盘 C: 剩余空间1GB", "磁盘 E: 剩余空间57GB", "磁盘 D: 不足1GB"}));
  EXPECT_EQ(pauses,
            (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(1)}));
  EXPECT_EQ(Lines("Info"), std::vector<std::string>{"磁盘 D: 不足1GB"});
  const RecordValue* value = record.Find("diskCheck");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::get<std::vector<std::string>>(*value), warnings);
  EXPECT_EQ(reports, 0);
}

TEST_F(DiskTest, SeveralWarningsInDriveOrderLabelEndsOnTheLast) {
  os->disk.SetLetters("CDF");
  Drive("C:", 0);
  Drive("D:", 5);
  Drive("F:", kGiB / 2);
  auto warnings = app.diskCheck();
  const std::vector<std::string> expected = {"磁盘 C: 不足1GB", "磁盘 D: 不足1GB", "磁盘 F: 不足1GB"};
  EXPECT_EQ(warnings, expected);
  EXPECT_EQ(label.shown, expected);
  EXPECT_TRUE(pauses.empty()) << "warnings are shown without a pause";
}

TEST_F(DiskTest, SkipsAAndBAndDrivesWhoseQueryFails) {
  os->disk.SetLetters("ABCDZ");
  Drive("A:", 0);
  Drive("B:", 0);
  Drive("C:", 3 * kGiB);
  Drive("Z:", 2 * kGiB);  // D: has no medium: its query fails
  EXPECT_EQ(GetDiskInfo(*os),
            (std::vector<diskusage>{{"C:", 6 * kGiB, 3 * kGiB}, {"Z:", 4 * kGiB, 2 * kGiB}}));
  // Read before diskCheck runs, so it holds just the queries of the direct call. D: is in it
  // because a drive is dropped after its query fails, while A: and B: are not queried at all.
  EXPECT_EQ(os->disk.queried, (std::vector<std::string>{"C:", "D:", "Z:"}));
  auto warnings = app.diskCheck();
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(record.Text("diskCheck"), "通过");
  EXPECT_EQ(label.shown.back(), texts.check_disk_t);
}

TEST_F(DiskTest, NoDriveOrFailedListPasses) {
  for (bool list_fails : {false, true}) {
    SCOPED_TRACE(list_fails);
    // An unset list makes the listing itself fail; the outcome must be the same pass as for a
    // machine without drives.
    if (list_fails) os->disk.roots.reset();
    EXPECT_TRUE(GetDiskInfo(*os).empty());
    EXPECT_TRUE(app.diskCheck().empty());
    EXPECT_EQ(record.Text("diskCheck"), "通过");
    EXPECT_EQ(label.shown.back(), texts.check_disk_t);
  }
  EXPECT_TRUE(Lines("Info").empty());
}

// The root filesystem is drive C: with its real free space.
TEST_F(DiskTest, RealRootFilesystemIsDriveC) {
  auto real = platform::MakeSystemFacilities();
  // The app reaches the system through env, so this makes diskCheck read the real disk too.
  env.os = real.get();
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs("/", &vfs), 0);
  // Widened before the multiplication so that the product is taken in 64 bits. The block counts
  // are in units of f_frsize.
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  auto drives = GetDiskInfo(*real);
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front().Path, "C:");
  EXPECT_EQ(drives.front().Total, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize);
  // Free space moves while other work runs; allow 256 MiB either way.
  EXPECT_NEAR(static_cast<double>(drives.front().Free), static_cast<double>(free), 256.0 * 1024 * 1024);

  (void)app.diskCheck();
  ASSERT_FALSE(label.shown.empty());
  if (free >= kGiB) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(label.shown.front(), m, std::regex("磁盘 C: 剩余空间(\\d+)GB")))
        << label.shown.front();
    // The two readings are taken at different moments, so close to a whole GiB the rounded numbers
    // may differ by one, such as 57 against 56.
    EXPECT_NEAR(std::stod(m[1]), static_cast<double>(free >> 30), 1.0);
  } else {
    EXPECT_EQ(label.shown.front(), "磁盘 C: 不足1GB");
  }
}

TEST(DriveMounts, RootFirstThenLocalAndNetworkFilesystemsOnce) {
  // /proc and /sys are real folders on their own filesystems; a mount table
  // naming them stands for any disk or network mount.
  const std::string table =
      "overlay / overlay rw 0 0\n"
      "proc /proc proc rw 0 0\n"               // not a disk
      "/dev/sdb1 /proc ext4 rw 0 0\n"          // a disk: D:
      "/dev/sdb1 /proc/ ext4 rw 0 0\n"         // the same filesystem again
      "/dev/sda1 /etc/hostname ext4 rw 0 0\n"  // a file, not a folder
      "server:/share /sys nfs4 rw 0 0\n"       // network: E:
      "/dev/sdc1 /no\\040such ext4 rw 0 0\n";  // gone
  EXPECT_EQ(platform::posix::DriveMounts(table), (std::vector<std::string>{"/", "/proc", "/sys"}));
}

TEST(DriveMounts, DriveListHasTheWindowsShape) {
  platform::posix::MountDrives drives;
  auto roots = drives.LogicalDriveStrings();
  ASSERT_TRUE(roots.ok());
  // The explicit length 4 keeps the NUL in the expected text; without it the string would end
  // after the backslash.
  EXPECT_EQ(roots.value().substr(0, 4), std::string("C:\\\0", 4));
  EXPECT_EQ(roots.value().back(), '\0');
  // A drive that is not in the list must not report free space.
  EXPECT_FALSE(drives.FreeSpace("Y:").ok() && roots.value().find('Y') == std::string::npos);
  EXPECT_FALSE(drives.FreeSpace("C").ok());
}

}  // namespace
}  // namespace pelmo::app
