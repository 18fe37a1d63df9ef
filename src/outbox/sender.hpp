// The window's later sends: passes of the outbox on a thread of their own,
// with their own transfer handle, so no button waits for them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/transfer_stop.hpp"
#include "outbox/outbox.hpp"

namespace pelmo::outbox {

class Sender {
 public:
  // `outbox` must outlive the sender. The thread starts with the first Kick.
  explicit Sender(const Outbox& outbox);
  ~Sender();  // Stop()
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Asks for one pass. A Kick during a pass asks for one more after it; any
  // number of Kicks meanwhile make one. Never waits. Any thread.
  void Kick();
  // Abandons a running pass at once (its claim released, nothing lost) and
  // waits for the thread; Kicks after it do nothing. Any thread but the
  // sender's; calling it again is harmless.
  void Stop();
  // Blocks until no pass runs or is asked for (for tests and benchmarks).
  void WaitIdle();
  // The passes ended so far and the last one's outcome.
  [[nodiscard]] int passes() const;
  [[nodiscard]] PassOutcome last() const;

 private:
  void Run();

  const Outbox& outbox_;
  net::TransferStop stop_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool pending_ = false;
  bool running_ = false;
  bool stopping_ = false;
  int passes_ = 0;
  PassOutcome last_;
  std::thread worker_;
};

}  // namespace pelmo::outbox
