// Between a download and its progress handle: turns the download's frequent
// reports (every piece written) into at most one update per interval, with
// the rate over the last second, and makes sure the handle hears the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "app/core/widgets.hpp"

namespace pelmo::app {

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};  // about ten updates a second

  // `handle` may be null (nothing is shown); the clock is replaceable in tests.
  explicit ProgressMeter(DownloadProgress* handle, std::function<Clock::time_point()> now = Clock::now);
  ~ProgressMeter();  // Finish()
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // The download's report: bytes saved so far and the announced length (-1
  // when none). The first report shows the bar.
  void Seen(std::uint64_t saved, std::int64_t total);
  // The download is over: the last count when the handle has not had it yet,
  // then End. Runs once; later calls do nothing.
  void Finish();

 private:
  void Send(Clock::time_point at);

  DownloadProgress* handle_;
  std::function<Clock::time_point()> now_;
  bool begun_ = false;
  bool finished_ = false;
  std::uint64_t saved_ = 0;
  std::uint64_t sent_ = 0;
  Clock::time_point last_send_{};
  std::deque<std::pair<Clock::time_point, std::uint64_t>> window_;  // samples of the last second
};

}  // namespace pelmo::app
