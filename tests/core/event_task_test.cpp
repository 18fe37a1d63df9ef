#include "app/core/event_task.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "log/logger.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::app {
namespace {

TEST(EventTask, RunsPressesInOrderAndNeverTwoAtOnce) {
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  {
    EventTask task;
    for (int i = 0; i < 20; ++i) {
      task.Post([&, i] {
        if (running.fetch_add(1) != 0) ++overlap;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        order.push_back(i);  // only the task thread writes
        running.fetch_sub(1);
      });
    }
    task.WaitIdle();
    EXPECT_EQ(order.size(), 20U);
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(overlap.load(), 0);
}

TEST(EventTask, PressDuringAnActionWaitsAndIsNotLost) {
  std::vector<int> order;
  std::promise<void> started;
  std::promise<void> release;
  EventTask task;
  task.Post([&, until = release.get_future().share()] {
    started.set_value();
    until.wait();
    order.push_back(1);
  });
  started.get_future().wait();
  task.Post([&] { order.push_back(2); });  // pressed while the first action runs
  release.set_value();
  task.WaitIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// An action that throws ends there: an Error line goes to the tool log and
// the next press still runs.
TEST(EventTask, ThrowingActionIsLoggedAndTheNextPressRuns) {
  test::TempDir dir;
  auto loggers = log::MakeLoggers(log::OpenLogFile(dir.str() + "/tool.log").value(),
                                  log::OpenLogFile(dir.str() + "/stderr.log").value());
  std::vector<int> order;
  {
    EventTask task(&loggers->Error);
    task.Post([&] {
      order.push_back(1);
      throw std::runtime_error("disk vanished");
    });
    task.Post([] { throw 42; });
    task.Post([&] { order.push_back(3); });
    task.WaitIdle();
  }
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  const std::string log = test::ReadFile(dir.path() / "tool.log");
  EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_NE(log.find(": action stopped by an exception: disk vanished\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": action stopped by an exception: unknown exception\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace pelmo::app
