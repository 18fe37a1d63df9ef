#include "net/curl_handles.hpp"

#include "net/connect_limit.hpp"

namespace pelmo::net {

CookieJar::CookieJar() : share_(curl_share_init()) {
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieJar::~CookieJar() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

void CookieJar::Attach(CURL* easy) const {
  // The cookie engine of a handle only runs with a cookie file set; "" means
  // "no file, just turn the engine on".
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  if (share_ != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share_);
}

void CookieJar::Lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
  static_cast<CookieJar*>(user)->mutex_.lock();
}

void CookieJar::Unlock(CURL*, curl_lock_data, void* user) { static_cast<CookieJar*>(user)->mutex_.unlock(); }

Status SetCommonOptions(CURL* easy, const std::string& url, char* errbuf, const std::string& ca_file) {
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  const Status steps[] = {
      SetRequired(easy, CURLOPT_URL, "CURLOPT_URL", url.c_str()),
      SetRequired(easy, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https"),
      SetRequired(easy, CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "http,https"),
      SetRequired(easy, CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 1L),
      SetRequired(easy, CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", 10L),
      // Without it a dropped connection waits for the system's own limit
      // (minutes); the request's overall limit still holds beside it.
      SetRequired(easy, CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS",
                  static_cast<long>(ConnectLimit().count())),
      SetRequired(easy, CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L),
      SetRequired(easy, CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L),
      // Windows' TLS checks revocation and, by default, fails when the
      // revocation server cannot be reached (blocked by many firewalls). A
      // revoked certificate is still refused; an unanswered lookup is not a
      // failure. TLS libraries that do not check revocation ignore the flag.
      SetRequired(easy, CURLOPT_SSL_OPTIONS, "CURLOPT_SSL_OPTIONS",
                  static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)),
      ca_file.empty() ? Status(Ok{}) : SetRequired(easy, CURLOPT_CAINFO, "CURLOPT_CAINFO", ca_file.c_str()),
  };
  for (const auto& step : steps) {
    if (!step) return step;
  }
  return Ok{};
}

void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace pelmo::net
