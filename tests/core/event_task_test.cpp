#include "app/event_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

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
  std::atomic<bool> release{false};
  EventTask task;
  task.Post([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    order.push_back(1);
  });
  task.Post([&] { order.push_back(2); });
  release = true;
  task.WaitIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace pelmo::app
