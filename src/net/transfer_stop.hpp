// A transfer that another thread can end at once: the request runs on a
// multi handle of its own and waits on its sockets and on a wake-up, never
// on a sleep, so a stop is seen the moment it is asked for.
#pragma once

#include <atomic>
#include <mutex>

#include <curl/curl.h>

namespace pelmo::net {

// Shared between the thread that runs transfers and the one that stops
// them. Once stopped it stays stopped.
class TransferStop {
 public:
  TransferStop() = default;
  TransferStop(const TransferStop&) = delete;
  TransferStop& operator=(const TransferStop&) = delete;

  // Ends the running transfer (if any) and every later one before it starts.
  void Stop();
  [[nodiscard]] bool stopped() const { return stopped_.load(); }

 private:
  friend CURLcode PerformStoppable(CURL* easy, TransferStop& stop);
  // The multi handle being waited on, so Stop can wake it; null between
  // transfers. Guarded by mutex_.
  void Watch(CURLM* multi);

  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  CURLM* watched_ = nullptr;
};

// Performs `easy` (set up as for curl_easy_perform) until it ends or `stop`
// is stopped; a stopped transfer returns CURLE_ABORTED_BY_CALLBACK. The
// easy handle's own time limit applies as usual.
CURLcode PerformStoppable(CURL* easy, TransferStop& stop);

}  // namespace pelmo::net
