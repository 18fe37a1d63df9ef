// platform::WriteWholeFile: the target is always whole, whatever moment the
// writer dies at, and a failed write leaves nothing behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::test {
namespace {

std::size_t EntriesIn(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// A child rewrites the target with two large texts in turn until it is
// killed; after each kill the target is absent (no write got to its rename)
// or exactly one of the two texts. The target is removed before each round.
// In most rounds the child says through a pipe when its first write is in
// place, and the random wait before the kill starts only then, so the kill
// lands before, during or after a later rename however slow the disk is; every
// fourth round kills at a random moment from the start, before the first
// rename as often as not.
TEST(WriteWholeFile, WriterKilledAtAnyMomentNeverLeavesAPartialTarget) {
  const test::TempDir dir;
  const std::string target = dir / "config.yaml";
  const std::string first(3 << 20, 'a');
  const std::string second(2 << 20, 'b');
  std::mt19937 random(7);
  int whole_seen = 0;
  for (int round = 0; round < 40; ++round) {
    std::filesystem::remove(target);
    const bool after_first_write = round % 4 != 3;
    int placed[2];
    ASSERT_EQ(::pipe(placed), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(placed[0]);
      for (int i = 0;; ++i) {
        const bool written = platform::WriteWholeFile(target, i % 2 == 0 ? first : second).ok();
        if (written && placed[1] >= 0) {
          (void)!::write(placed[1], "w", 1);
          ::close(placed[1]);
          placed[1] = -1;
        }
      }
    }
    ::close(placed[1]);
    if (after_first_write) {
      char mark = 0;
      ASSERT_EQ(::read(placed[0], &mark, 1), 1) << "round " << round << ": the writer wrote nothing";
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(placed[0]);  // open until the child is gone, so its one write never meets a closed pipe
    if (!std::filesystem::exists(target)) {
      EXPECT_FALSE(after_first_write) << "round " << round << ": the target went missing";
      continue;
    }
    const std::string now = test::ReadFile(target);
    ASSERT_TRUE(now == first || now == second)
        << "round " << round << ": a target of " << now.size() << " bytes";
    ++whole_seen;
  }
  EXPECT_GE(whole_seen, 30);
}

TEST(WriteWholeFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  const test::TempDir dir;
  const std::string target = dir / "email.yaml";
  test::WriteFile(target, "old text that is longer than the new one\n");
  EXPECT_TRUE(platform::WriteWholeFile(target, "new\n").ok());
  EXPECT_EQ(test::ReadFile(target), "new\n");
  EXPECT_EQ(EntriesIn(dir.path()), 1U);
}

TEST(WriteWholeFile, FailureGivesTheSystemTextAndLeavesNothing) {
  const test::TempDir dir;
  // The folder is missing: nothing can be created.
  EXPECT_EQ(platform::WriteWholeFile(dir / "conf/config.yaml", "x").error().text,
            "No such file or directory");
  // A folder in the target's place: the text is written, the rename fails and
  // the temporary file goes again.
  std::filesystem::create_directory(dir.path() / "config.yaml");
  EXPECT_EQ(platform::WriteWholeFile(dir / "config.yaml", "x").error().text, "Is a directory");
  EXPECT_EQ(EntriesIn(dir.path()), 1U);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "config.yaml"));
}

}  // namespace
}  // namespace pelmo::test
