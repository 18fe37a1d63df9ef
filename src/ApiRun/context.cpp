#include <utility>

#include "ApiRun/api_run.hpp"

namespace pelmo::ApiRun {
namespace {

struct Defaults {
  log::Loggers* support = nullptr;
  std::function<bool(const std::string&)> probe;
};

Defaults& TheDefaults() {
  static Defaults d;
  return d;
}

}  // namespace

void SetSupportLog(log::Loggers* support) { TheDefaults().support = support; }

void SetReachabilityProbe(std::function<bool(const std::string& host)> probe) {
  TheDefaults().probe = std::move(probe);
}

ApiContext DefaultContext(const Settings& settings) {
  return ApiContext{&settings, TheDefaults().support, TheDefaults().probe};
}

}  // namespace pelmo::ApiRun
