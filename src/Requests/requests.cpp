/*
 * Keeps the process's one cookie jar, built on the first JarOb call, and copies ProxyUrl and
 * CaFile into PostRoute, leaving its other fields alone.
 */
#include "Requests/requests.hpp"

#include <memory>

#include "Requests/cookie_jar.hpp"

namespace pelmo::Requests {
namespace {

std::unique_ptr<net::CookieJar>& JarSlot() {
  static std::unique_ptr<net::CookieJar> jar;
  return jar;
}

}  // namespace

void Start() { Start(CurrentSettings()); }

void Start(const Settings& settings) {
  PostRoute.ProxyUrl = settings.ProxyUrl;
  PostRoute.CaFile = settings.CaFile;
  JarOb();
}

net::CookieJar& JarOb() {
  // Runs on every call, so curl's global set-up precedes the jar.
  net::EnsureCurlGlobal();
  auto& jar = JarSlot();
  if (!jar) jar = std::make_unique<net::CookieJar>();
  return *jar;
}

}  // namespace pelmo::Requests
