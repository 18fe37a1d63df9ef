#include <utility>

#include "ApiRun/api_run.hpp"
#include "base/network.hpp"
#include "log/support_log.hpp"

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
  const Defaults& d = TheDefaults();
  ApiContext ctx{&settings, d.support, d.probe};
  // Unless replaced: the process's support log and the support package's
  // probe, which writes its progress to standard output.
  if (ctx.support == nullptr) ctx.support = &log::SupportLog();
  if (!ctx.probe) ctx.probe = [](const std::string& host) { return base::PING(host); };
  return ctx;
}

}  // namespace pelmo::ApiRun
