// An outside fact (a system call or a command) gathered with a time limit. A
// fact that does not come in time is given up: its thread is left to finish
// on its own, so the work owns what it uses (taken by value or by shared
// ownership, never by reference to the caller's locals or to objects the
// caller may destroy). A command the fact runs is ended at the limit (the
// fact's thread has the limit as its command deadline), and a fact whose
// time is already spent is not started at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/system_facilities.hpp"

namespace pelmo::bundle {

template <class T>
std::optional<T> WithinLimit(std::chrono::milliseconds limit, std::function<T()> work) {
  if (limit <= std::chrono::milliseconds(0)) return std::nullopt;
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  const auto deadline = platform::CommandClock::now() + limit;
  std::thread([shared, deadline, work = std::move(work)] {
    const platform::ScopedCommandDeadline commands_end(deadline);
    T value = work();
    const std::lock_guard lock(shared->mutex);
    shared->value = std::move(value);
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_until(lock, deadline, [&] { return shared->value.has_value(); }))
    return std::nullopt;
  return std::move(shared->value);
}

}  // namespace pelmo::bundle
