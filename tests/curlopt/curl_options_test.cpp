// Which options the tool's requests go out with, seen at libcurl's door: this
// program puts its own curl_easy_setopt in front of libcurl's (the tool's
// calls bind to the executable's definition first), records each option and
// hands it on, or refuses one on request the way an older or differently
// built libcurl would.
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "net/curl_handles.hpp"
#include "net/get.hpp"
#include "net/net_facilities.hpp"
#include "support/lab_process.hpp"

namespace {

std::mutex seen_mutex;
std::vector<std::pair<CURLoption, long>> seen;  // option and its argument as a number
std::optional<CURLoption> refused;

}  // namespace

// Every option argument (long, curl_off_t, pointer, function) is one machine
// word on the systems these tests run on, so one word is taken and passed on.
extern "C" CURLcode(curl_easy_setopt)(CURL* easy, CURLoption option, ...) {
  va_list ap;
  va_start(ap, option);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  {
    std::lock_guard lock(seen_mutex);
    seen.emplace_back(option, reinterpret_cast<long>(arg));
    if (refused == option) return CURLE_NOT_BUILT_IN;
  }
  using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
  static const auto real = reinterpret_cast<Setopt>(::dlsym(RTLD_NEXT, "curl_easy_setopt"));
  return real(easy, option, arg);
}

namespace pelmo::test {
namespace {

std::optional<long> SeenValue(CURLoption option) {
  std::lock_guard lock(seen_mutex);
  std::optional<long> value;
  for (const auto& [o, v] : seen) {
    if (o == option) value = v;
  }
  return value;
}

void Reset(std::optional<CURLoption> refuse) {
  std::lock_guard lock(seen_mutex);
  seen.clear();
  refused = refuse;
}

class CurlOptions : public ::testing::Test {
 protected:
  void TearDown() override { Reset(std::nullopt); }
};

// The security options every request shares, as libcurl receives them;
// each one refused stops the request before it is sent and names itself.
TEST_F(CurlOptions, SecurityOptionsAreSetAndEachRefusalStopsTheRequest) {
  struct Case {
    CURLoption option;
    const char* name;
    long value;
  };
  const std::vector<Case> cases = {
      {CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L},
      {CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L},
      {CURLOPT_SSL_OPTIONS, "CURLOPT_SSL_OPTIONS", static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::CurlEasy easy;
    char errbuf[CURL_ERROR_SIZE] = {};
    Reset(std::nullopt);
    ASSERT_TRUE(net::SetCommonOptions(easy.get(), "https://localhost/", errbuf, "").ok());
    EXPECT_EQ(SeenValue(c.option), c.value);

    Reset(c.option);
    const Status set = net::SetCommonOptions(easy.get(), "https://localhost/", errbuf, "");
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().text.rfind(std::string("cannot set ") + c.name + ": ", 0), 0U) << set.error().text;
  }
}

// A whole GET probe against the lab: the page comes with the revocation
// flag set, and without it (refused) nothing is asked of the server.
TEST_F(CurlOptions, GetProbeGoesOutWithBestEffortRevocationOrNotAtAll) {
  Lab lab;
  ASSERT_TRUE(lab.ok());
  Settings settings;
  settings.CaFile = lab.ca_file();
  auto net = net::MakeNetFacilities(settings);
  const std::string url = "https://" + lab.content() + "/webs/pro/pl_windows/0.9.9.40_beta";

  Reset(std::nullopt);
  auto answered = net::GET(*net, url, {}, {});
  ASSERT_FALSE(answered.Error) << answered.Error->text;
  EXPECT_EQ(answered.StatusCode, 200);
  EXPECT_EQ(SeenValue(CURLOPT_SSL_OPTIONS), static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));

  Reset(CURLOPT_SSL_OPTIONS);
  auto refused_get = net::GET(*net, url, {}, {});
  ASSERT_TRUE(refused_get.Error);
  EXPECT_EQ(refused_get.Error->text.rfind("cannot set CURLOPT_SSL_OPTIONS: ", 0), 0U)
      << refused_get.Error->text;
  EXPECT_EQ(refused_get.StatusCode, 0);
}

}  // namespace
}  // namespace pelmo::test
