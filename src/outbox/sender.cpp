/*
 * Runs outbox passes on one worker thread, started on demand. Kick sets a flag and wakes Run,
 * which clears it, makes a pass and records the outcome. The mutex guards the flags and results
 * but is not held during a pass.
 */
#include "outbox/sender.hpp"

namespace pelmo::outbox {

Sender::Sender(const Outbox& outbox) : outbox_(outbox) {}

Sender::~Sender() { Stop(); }

void Sender::Kick() {
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  pending_ = true;
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void Sender::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_ = false;
    wake_.notify_one();
  }
  stop_.Stop();  // wakes a transfer in flight
  // Joined without the mutex, which Run needs to finish.
  if (worker_.joinable()) worker_.join();
  idle_.notify_all();
}

void Sender::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (!pending_ && !running_) || stopping_; });
}

int Sender::passes() const {
  const std::lock_guard lock(mutex_);
  return passes_;
}

PassOutcome Sender::last() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

void Sender::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) break;
    // Cleared before the pass, so a Kick during it sets the flag again.
    pending_ = false;
    running_ = true;
    lock.unlock();
    const PassOutcome outcome = outbox_.Pass(stop_);
    lock.lock();
    running_ = false;
    ++passes_;
    last_ = outcome;
    if (!pending_) idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

}  // namespace pelmo::outbox
