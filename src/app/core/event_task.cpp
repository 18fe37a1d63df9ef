/*
 * Runs posted actions on a worker thread, with one mutex guarding the queue and both flags. Post
 * wakes Run, and Run wakes WaitIdle once the queue is empty.
 */
#include "app/core/event_task.hpp"

#include <exception>
#include <string>

namespace pelmo::app {

EventTask::EventTask(const log::Logger* errors) : errors_(errors) {}

EventTask::~EventTask() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Not joinable when nothing was ever posted.
  if (worker_.joinable()) worker_.join();
}

void EventTask::Post(std::function<void()> action) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(action));
    // Started under the lock, so two first calls at once cannot start two threads.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

// Must not be called from an action, whose own running_action_ would keep it waiting forever.
void EventTask::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !running_action_; });
}

void EventTask::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and drained
    auto action = std::move(queue_.front());
    queue_.pop_front();
    running_action_ = true;
    // Unlocked so that Post can queue more meanwhile, even from the action itself.
    lock.unlock();
    RunOne(action);
    lock.lock();
    running_action_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

void EventTask::RunOne(const std::function<void()>& action) const {
  std::string failure;
  try {
    action();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (errors_ != nullptr) errors_->Print("action stopped by an exception: " + failure);
}

}  // namespace pelmo::app
