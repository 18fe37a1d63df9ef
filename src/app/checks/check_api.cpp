#include "app/checks/check_api.hpp"

#include "ApiRun/api_run.hpp"
#include "bundle/report_history.hpp"

namespace pelmo::app {

void CheckApi(const Services& env) {
  const std::string record = env.CheckData != nullptr ? env.CheckData->ToJson() : std::string("{}");
  ApiRun::ApiStr api;
  api.Name = "Pelmo_错误提交";
  api.ApiPath = "clientError";
  api.Service = 3;
  api.Tag = "120";
  api.CasePar = AnyMap{
      {"token", ""},          {"app_version", "0.9.9.40_beta"}, {"version", "0.9.9.40_beta"},
      {"error_info", record}, {"error_level", "info"},          {"error_tag", "网络检测"},
  };
  api.GetApi(ApiRun::DefaultContext(env.settings));
  // Kept for the support bundle; nothing of it is sent or shown.
  bundle::ProcessReports().Add({.when = env.Now ? env.Now() : std::chrono::system_clock::now(),
                                .url = api.URL,
                                .status = api.StatusCode,
                                .outcome = api.ApiErr,
                                .reference_answered = api.NetWork,
                                .reply = api.Result,
                                .record_json = record});
  if (env.log == nullptr) return;
  if (api.StatusCode == 200) {
    env.log->Info.Print(log::Join("接口提交日志结果：", api.Result));
  } else {
    env.log->Error.Print(log::Join("通过接口提交日志失败", api.StatusCode));
  }
}

}  // namespace pelmo::app
