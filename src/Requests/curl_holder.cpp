/*
 * Manages the libcurl objects behind a request: a growing header list and a cookie store that
 * several easy handles share. Attach joins a handle to the share, after which libcurl calls Lock
 * and Unlock around its use of the cookies.
 */
#include "Requests/curl_holder.hpp"

namespace pelmo::Requests {

bool CurlHeaders::Append(const std::string& line) {
  // On failure curl returns null and leaves the old list intact, so list_ is replaced only on
  // success and stays owned.
  curl_slist* next = curl_slist_append(list_, line.c_str());
  if (next == nullptr) return false;
  list_ = next;
  return true;
}

CookieJar::CookieJar() : share_(curl_share_init()) {
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
  // The callbacks get this pointer back as `user`, so the jar must keep its address while in use.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
}

CookieJar::~CookieJar() {
  // libcurl refuses to free a share still in use, so attached easy handles must be cleaned up
  // first.
  if (share_ != nullptr) curl_share_cleanup(share_);
}

void CookieJar::Attach(CURL* easy) const {
  if (share_ != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  // An empty file name turns the cookie engine on without reading a file.
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

void CookieJar::Lock(CURL* /*handle*/, curl_lock_data /*data*/, curl_lock_access /*access*/,
                     void* user) {
  static_cast<CookieJar*>(user)->mutex_.lock();
}

void CookieJar::Unlock(CURL* /*handle*/, curl_lock_data /*data*/, void* user) {
  static_cast<CookieJar*>(user)->mutex_.unlock();
}

}  // namespace pelmo::Requests
