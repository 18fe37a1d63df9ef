// The window's event task: one worker thread that runs queued actions one at
// a time, in the order they were posted. The thread starts with the first
// action, so a window that is only looked at never starts it. The window
// stays responsive while an action runs; a press made meanwhile waits in the
// queue and is never lost.
// An action that throws ends there: the task writes an Error line to the tool
// log and goes on with the next one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "log/logger.hpp"

namespace pelmo::app {

class EventTask {
 public:
  // `errors` is the tool log's Error logger (nothing is written when null);
  // it must outlive the task.
  explicit EventTask(const log::Logger* errors = nullptr);
  ~EventTask();  // finishes the running action and every queued one
  EventTask(const EventTask&) = delete;
  EventTask& operator=(const EventTask&) = delete;

  // Queues an action; it runs after every action posted before it.
  void Post(std::function<void()> action);
  // Blocks until the queue is empty and no action runs.
  void WaitIdle();

 private:
  void Run();
  void RunOne(const std::function<void()>& action) const;

  const log::Logger* errors_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_action_ = false;
  bool stopping_ = false;
  std::thread worker_;  // started by the first Post
};

}  // namespace pelmo::app
