// RAII owners of the curl handles the transport uses.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

namespace pelmo::Requests {

// One easy handle.
class CurlEasy {
 public:
  CurlEasy() : handle_(curl_easy_init()) {}
  ~CurlEasy() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  [[nodiscard]] CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

// A header list.
class CurlHeaders {
 public:
  CurlHeaders() = default;
  ~CurlHeaders() { curl_slist_free_all(list_); }
  CurlHeaders(const CurlHeaders&) = delete;
  CurlHeaders& operator=(const CurlHeaders&) = delete;
  // False when curl could not take the line.
  bool Append(const std::string& line);
  [[nodiscard]] curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// An in-memory cookie store shared by every request that attaches it. It
// guards itself, so requests on different threads may use it.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  // Makes `easy` read and store its cookies here.
  void Attach(CURL* easy) const;

 private:
  static void Lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* user);
  static void Unlock(CURL* handle, curl_lock_data data, void* user);
  CURLSH* share_;
  std::recursive_mutex mutex_;  // curl may take the share lock and the cookie lock together
};

}  // namespace pelmo::Requests
