// An outside fact (a system call or a command) gathered with a time limit. A
// fact that does not come in time is given up: its thread is left to finish
// on its own, so what it uses must live as long as the process (the work is
// taken by value, never by reference to the caller's locals).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pelmo::bundle {

template <class T>
std::optional<T> WithinLimit(std::chrono::milliseconds limit, std::function<T()> work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, work = std::move(work)] {
    T value = work();
    const std::lock_guard lock(shared->mutex);
    shared->value = std::move(value);
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, limit, [&] { return shared->value.has_value(); })) return std::nullopt;
  return std::move(shared->value);
}

}  // namespace pelmo::bundle
