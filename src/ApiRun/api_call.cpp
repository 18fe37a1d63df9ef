// The API call and the token login.
#include <chrono>
#include <source_location>

#include <fmt/format.h>

#include "ApiRun/api_reply.hpp"
#include "ApiRun/api_run.hpp"
#include "ApiRun/reply_json.hpp"
#include "Requests/json_text.hpp"
#include "Requests/requests.hpp"

namespace pelmo::ApiRun {
namespace {

enum class Level { kInfo, kError };

// One support-log line; dropped when no support log is wired.
void Support(const ApiContext& ctx, Level level, std::string_view message,
             std::source_location where = std::source_location::current()) {
  if (ctx.support == nullptr) return;
  (level == Level::kInfo ? ctx.support->Info : ctx.support->Error).Print(message, where);
}

// The body as it goes into a log line: whole, unless it reached the
// transport's cap; then only its start, so one reply cannot flood the logs.
std::string_view LoggedBody(std::string_view body) {
  constexpr std::size_t kLoggedStart = 4096;
  return body.size() >= Requests::kMaxReplyBody ? body.substr(0, kLoggedStart) : body;
}

// The browser-like headers of every backend call.
AnyMap RequestHeaders(bool zk, const Settings& settings) {
  return AnyMap{
      {"User-Agent", agent_list[zk ? 0 : 1]},
      {"Referer", "https://" + settings.ContentHost + "/"},
      {"Accept-Encoding", "gzip, deflate, br"},
      {"Accept-Language", "zh-CN"},
  };
}

// Sets the URL and the signed parameters of `api` as its call sends them.
// False, after the support-log line, when the token login they need failed
// (ApiErr is then kApiNoToken).
bool Prepared(ApiStr& api, const ApiContext& ctx) {
  api.GetApiBase(*ctx.settings);
  api.GetPar(ctx);
  if (api.ApiErr != kApiNoToken) return true;
  Support(ctx, Level::kError, "token 获取异常");
  return false;
}

}  // namespace

void ApiStr::GetApi(const ApiContext& ctx) {
  const Settings& settings = *ctx.settings;
  if (!Prepared(*this, ctx)) return;
  if (ShowPar) {
    Support(ctx, Level::kInfo, URL);
    Support(ctx, Level::kInfo, Requests::CompactJson(AnyValue(Par)));
  }
  const Requests::ResponseInfo res =
      Requests::Post(URL, Par, RequestHeaders(ZK, settings), false, false, &Sent);
  StartTime = res.StartTime;
  EndTime = res.EndTime;
  TimeCount = res.Timecount;
  StatusCode = res.StatusCode;
  Stopped = res.Stopped;
  if (StatusCode != 200) {
    Support(ctx, Level::kError, fmt::format("http 状态异常{}", StatusCode));
    NetWork = ctx.probe ? ctx.probe(HostPart(settings.ReferenceHost)) : false;
    ApiErr = kApiHttpStatus;
    return;
  }
  Result = res.Response;
  TimeOut = res.TimeOut;
  ApiReply reply;
  if (auto err = ReadReply(Result, false, reply)) {
    ApiErr = kApiBadReply;
    Support(ctx, Level::kError, fmt::format("接口返回结果解析失败 {}\n {} ", *err, LoggedBody(Result)));
    return;
  }
  if (reply.Errcode != 0) {
    ApiErr = kApiRefused;
    Support(ctx, Level::kInfo, fmt::format("接口返回 {}", reply.Message));
    return;
  }
  ApiErr = kApiOk;
  // The body read once more as a generic value, every number a double, and
  // written out indented.
  try {
    Result = Requests::IndentJson(GenericValue(RepairJsonStrings(Result)));
  } catch (const nlohmann::json::exception&) {
    // Already read successfully above; cannot happen.
  }
  if (Echo) {
    Support(ctx, Level::kInfo, res.RunTime);
    Support(ctx, Level::kInfo, Result);
  }
}

void ApiStr::GetApiUnsent(const ApiContext& ctx) {
  const Settings& settings = *ctx.settings;
  if (!Prepared(*this, ctx)) return;
  Sent = Requests::Unsent(Par, RequestHeaders(ZK, settings));
  StartTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  StatusCode = 0;
  ApiErr = kApiHttpStatus;
}

void ApiStr::GetToken(const ApiContext& ctx) {
  const Settings& settings = *ctx.settings;
  ApiStr login;
  login.Service = Service;
  login.ZK = ZK;
  login.Name = "登录";
  login.Tag = "114";
  login.ApiPath = "login";
  // The account and password come from the secret settings only; the login
  // record's parameters are never logged.
  login.CasePar["name"] = settings.LoginName.reveal();
  login.CasePar["password"] = settings.LoginPassword.reveal();
  login.GetApiBase(settings);
  login.GetPar(ctx);
  const AnyMap headers = RequestHeaders(ZK, settings);
  // From here on this request and every later one go through the proxy.
  Requests::PostRoute.IsProxy = true;
  const Requests::ResponseInfo res = Requests::Post(login.URL, login.Par, headers, false, false);
  ApiReply reply;
  const auto err = ReadReply(res.Response, true, reply);
  if (err || reply.Errcode != 0) {
    Support(ctx, Level::kInfo,
            log::Join("接口返回异常 ", LoggedBody(res.Response), reply.Message,
                      err ? *err : std::string("<nil>")));
    ApiErr = kApiNoToken;
    return;
  }
  Token = reply.Token;
}

}  // namespace pelmo::ApiRun
