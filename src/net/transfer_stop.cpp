#include "net/transfer_stop.hpp"

#include <memory>

namespace pelmo::net {
namespace {

struct MultiCloser {
  void operator()(CURLM* m) const { (void)curl_multi_cleanup(m); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCloser>;

// Keeps `easy` in `multi` for one transfer and takes it out again.
class Attached {
 public:
  Attached(CURLM* multi, CURL* easy)
      : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
  ~Attached() {
    if (ok_) (void)curl_multi_remove_handle(multi_, easy_);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool ok_;
};

}  // namespace

void TransferStop::Stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  if (watched_ != nullptr) (void)curl_multi_wakeup(watched_);
}

void TransferStop::Watch(CURLM* multi) {
  const std::lock_guard lock(mutex_);
  watched_ = multi;
}

CURLcode PerformStoppable(CURL* easy, TransferStop& stop) {
  const MultiHandle multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  const Attached attached(multi.get(), easy);
  if (!attached.ok()) return CURLE_FAILED_INIT;
  stop.Watch(multi.get());
  struct Unwatch {
    TransferStop& stop;
    ~Unwatch() { stop.Watch(nullptr); }
  } unwatch{stop};

  int running = 1;
  while (!stop.stopped()) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) return msg->data.result;
    }
    if (running == 0) return CURLE_FAILED_INIT;  // ended without a result: cannot happen
    // Wakes for the sockets, curl's own timers (the time limit among them)
    // and Stop; the second is only an upper bound.
    if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
  }
  return CURLE_ABORTED_BY_CALLBACK;
}

}  // namespace pelmo::net
