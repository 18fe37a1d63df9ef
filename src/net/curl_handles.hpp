// RAII owners of the libcurl handles the network probes use.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "common/result.hpp"

namespace pelmo::net {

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

// A request header list.
class CurlSlist {
 public:
  CurlSlist() = default;
  ~CurlSlist() { curl_slist_free_all(list_); }
  CurlSlist(const CurlSlist&) = delete;
  CurlSlist& operator=(const CurlSlist&) = delete;
  bool Append(const std::string& line) {
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (next == nullptr) return false;
    list_ = next;
    return true;
  }
  [[nodiscard]] curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// A parsed URL.
class CurlUrl {
 public:
  CurlUrl() : handle_(curl_url()) {}
  ~CurlUrl() {
    if (handle_ != nullptr) curl_url_cleanup(handle_);
  }
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;
  [[nodiscard]] CURLU* get() const { return handle_; }

 private:
  CURLU* handle_;
};

// An in-memory cookie jar shared by every easy handle attached to it, without
// a public-suffix list. It guards itself, so handles on different threads may
// use it at once.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  // Makes `easy` take its cookies from, and store them in, this jar.
  void Attach(CURL* easy) const;

 private:
  static void Lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* user);
  static void Unlock(CURL* handle, curl_lock_data data, void* user);
  CURLSH* share_;
  std::recursive_mutex mutex_;
};

// Sets one option that the request must not go without; the error names the
// option when libcurl refuses it (an unknown option in an older libcurl, a
// value it does not take).
template <class T>
[[nodiscard]] Status SetRequired(CURL* easy, CURLoption option, const char* name, T value) {
  const CURLcode rc = curl_easy_setopt(easy, option, value);
  if (rc == CURLE_OK) return Ok{};
  return Error{std::string("cannot set ") + name + ": " + curl_easy_strerror(rc)};
}

// The options every request of the tool shares: `url`, the error buffer,
// http and https only (redirects too), up to 10 redirects followed, the
// connect limit (ConnectLimit), no signals, and certificates always verified, against `ca_file` when it is
// not empty (it then replaces the system's trusted bundle); a revocation
// lookup that cannot be completed does not fail the exchange. When libcurl
// refuses one of them the request must not be sent: the error says which.
[[nodiscard]] Status SetCommonOptions(CURL* easy, const std::string& url, char* errbuf,
                                      const std::string& ca_file);

// Makes sure libcurl's global state is set up (once per process).
void EnsureCurlGlobal();

}  // namespace pelmo::net
