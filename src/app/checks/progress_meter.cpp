#include "app/checks/progress_meter.hpp"

namespace pelmo::app {

ProgressMeter::ProgressMeter(DownloadProgress* handle, std::function<Clock::time_point()> now)
    : handle_(handle), now_(std::move(now)) {}

ProgressMeter::~ProgressMeter() { Finish(); }

void ProgressMeter::Seen(std::uint64_t saved, std::int64_t total) {
  if (handle_ == nullptr || finished_) return;
  if (saved > saved_) saved_ = saved;
  const Clock::time_point at = now_();
  if (!begun_) {
    begun_ = true;
    handle_->Begin(total);
    window_.emplace_back(at, 0);
    Send(at);
    return;
  }
  if (at - last_send_ >= kInterval) Send(at);
}

void ProgressMeter::Finish() {
  if (handle_ == nullptr || finished_) return;
  finished_ = true;
  if (begun_ && saved_ != sent_) Send(now_());
  handle_->End();
}

void ProgressMeter::Send(Clock::time_point at) {
  // The rate over the samples of the last second (the first one may be older:
  // it spans the gap when nothing arrived for a while).
  while (window_.size() > 1 && at - window_[1].first >= std::chrono::seconds(1)) window_.pop_front();
  double rate = 0;
  if (!window_.empty()) {
    const std::chrono::duration<double> span = at - window_.front().first;
    if (span.count() > 0) rate = static_cast<double>(saved_ - window_.front().second) / span.count();
  }
  window_.emplace_back(at, saved_);
  last_send_ = at;
  sent_ = saved_;
  handle_->Update(saved_, rate);
}

}  // namespace pelmo::app
