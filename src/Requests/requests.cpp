#include "Requests/requests.hpp"

#include <memory>
#include <mutex>

#include "Requests/cookie_jar.hpp"

namespace pelmo::Requests {
namespace {

std::unique_ptr<CookieJar>& JarSlot() {
  static std::unique_ptr<CookieJar> jar;
  return jar;
}

std::once_flag& GlobalInitFlag() {
  static std::once_flag flag;
  return flag;
}

}  // namespace

void Start() { Start(CurrentSettings()); }

void Start(const Settings& settings) {
  ProxyUrl = settings.ProxyUrl;
  CaFile = settings.CaFile;
  JarOb();
}

CookieJar& JarOb() {
  std::call_once(GlobalInitFlag(), [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto& jar = JarSlot();
  if (!jar) jar = std::make_unique<CookieJar>();
  return *jar;
}

}  // namespace pelmo::Requests
