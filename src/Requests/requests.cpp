#include "Requests/requests.hpp"

#include <memory>

#include "Requests/cookie_jar.hpp"

namespace pelmo::Requests {
namespace {

std::unique_ptr<CookieJar>& JarSlot() {
  static std::unique_ptr<CookieJar> jar;
  return jar;
}

}  // namespace

void Start() { Start(CurrentSettings()); }

void Start(const Settings& settings) {
  ProxyUrl = settings.ProxyUrl;
  CaFile = settings.CaFile;
  JarOb();
}

CookieJar& JarOb() {
  net::EnsureCurlGlobal();
  auto& jar = JarSlot();
  if (!jar) jar = std::make_unique<CookieJar>();
  return *jar;
}

}  // namespace pelmo::Requests
