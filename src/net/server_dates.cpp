/*
 * Parses Date values and URLs before taking the mutex, so the lock covers only changes to the
 * shared deque and copies of it. Entries join at the back and leave from the front, which keeps
 * them in the order they were added.
 */
#include "net/server_dates.hpp"

#include <chrono>
#include <deque>
#include <mutex>

#include <curl/curl.h>

#include "net/curl_handles.hpp"
#include "net/http_time.hpp"

namespace pelmo::net {
namespace {

constexpr std::size_t kKept = 64;

struct Log {
  std::mutex mutex;
  std::deque<ServerDate> dates;
};

Log& TheLog() {
  static Log log;
  return log;
}

}  // namespace

std::string HostOfUrl(const std::string& url) {
  const CurlUrl parsed;
  if (parsed.get() == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return {};
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string host(text);
  curl_free(text);
  return host;
}

std::int64_t LocalSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void NoteServerDate(const std::string& url, const std::string& date_value) {
  const auto server = ParseHttpDate(date_value);
  if (!server) return;
  // The local clock is read before waiting for the lock, so contention cannot skew the comparison;
  // an unreadable URL still leaves an entry, with an empty host.
  ServerDate d{HostOfUrl(url), date_value, *server, LocalSeconds()};
  Log& log = TheLog();
  const std::lock_guard lock(log.mutex);
  // A 65th entry pushes out the oldest.
  log.dates.push_back(std::move(d));
  while (log.dates.size() > kKept) log.dates.pop_front();
}

std::vector<ServerDate> ServerDates() {
  Log& log = TheLog();
  const std::lock_guard lock(log.mutex);
  // The copy is complete before the lock is released.
  return {log.dates.begin(), log.dates.end()};
}

void ClearServerDates() {
  Log& log = TheLog();
  const std::lock_guard lock(log.mutex);
  log.dates.clear();
}

}  // namespace pelmo::net
