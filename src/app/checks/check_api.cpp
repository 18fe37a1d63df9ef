#include "app/checks/check_api.hpp"

#include "ApiRun/api_run.hpp"
#include "Requests/requests.hpp"
#include "app/checks/connection_trace.hpp"
#include "bundle/report_history.hpp"
#include "outbox/outbox.hpp"
#include "outbox/sender.hpp"

namespace pelmo::app {
namespace {

ApiRun::ApiStr ReportCall() {
  ApiRun::ApiStr api;
  api.Name = "Pelmo_错误提交";
  api.ApiPath = "clientError";
  api.Service = 3;
  api.Tag = "120";
  return api;
}

// The first try as it went out, for the outbox.
outbox::Report AsSent(const ApiRun::ApiStr& api) {
  outbox::Report report;
  report.first_try = outbox::Clock::time_point(std::chrono::milliseconds(api.StartTime));
  report.attempts = 1;
  report.url = api.URL;
  report.headers = api.Sent.headers;
  report.body = api.Sent.body;
  return report;
}

}  // namespace

std::string ReportUrl(const Settings& settings) {
  ApiRun::ApiStr api = ReportCall();
  api.GetApiBase(settings);
  return api.URL;
}

void CheckApi(const Services& env) {
  const std::string record = env.CheckData != nullptr ? env.CheckData->ToJson() : std::string("{}");
  ApiRun::ApiStr api = ReportCall();
  api.CasePar = AnyMap{
      {"token", ""},          {"app_version", "0.9.9.40_beta"}, {"version", "0.9.9.40_beta"},
      {"error_info", record}, {"error_level", "info"},          {"error_tag", "网络检测"},
  };
  // Within one automatic check, once a report could not connect to the
  // backend, the later ones go straight to the outbox: one connect wait per
  // check, not one per report.
  const bool short_cut =
      env.check_reports && env.check_reports->in_check && env.check_reports->backend_unreachable;
  if (short_cut) {
    api.GetApiUnsent(ApiRun::DefaultContext(env.settings));
  } else {
    api.GetApi(ApiRun::DefaultContext(env.settings));
    if (env.check_reports && env.check_reports->in_check && api.Stopped)
      env.check_reports->backend_unreachable = true;
  }
  // Kept for the support bundle; nothing of it is sent or shown.
  bundle::ProcessReports().Add({.when = env.Now ? env.Now() : std::chrono::system_clock::now(),
                                .url = api.URL,
                                .status = api.StatusCode,
                                .outcome = api.ApiErr,
                                .reference_answered = api.NetWork,
                                .reply = api.Result,
                                .record_json = record});
  if (env.log != nullptr) {
    if (api.StatusCode == 200) {
      env.log->Info.Print(log::Join("接口提交日志结果：", api.Result));
    } else {
      env.log->Error.Print(log::Join("通过接口提交日志失败", api.StatusCode));
    }
  }
  // The backend's host is traced after the first report that did not get
  // through; while it stays away, later reports add no trace.
  if (api.StatusCode == 200) {
    if (env.report_traced) env.report_traced->store(false);
  } else if (env.report_traced && !env.report_traced->exchange(true)) {
    TraceFailedStep(env,
                    {net::SiteRoot(api.URL), net::TraceRouteOf(Requests::PostRoute), /*any_status=*/true},
                    api.Stopped);
  }
  // Only what was put on the wire can be kept (the header list is never
  // empty once the request was built).
  if (env.outbox != nullptr && outbox::Outbox::Keeps(api.StatusCode) && !api.Sent.headers.empty()) {
    env.outbox->Keep(AsSent(api));
  }
  if (env.outbox_sender != nullptr && api.StatusCode == 200) env.outbox_sender->Kick();
}

}  // namespace pelmo::app
