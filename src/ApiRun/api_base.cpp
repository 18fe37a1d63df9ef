// Environments, user agents and public parameters.
#include "ApiRun/api_run.hpp"
#include "base/rand.hpp"

namespace pelmo::ApiRun {

// The order matters: RequestHeaders takes the first entry when ZK is set and the second otherwise.
// The product versions in them match those PublicPar sends, so change both together.
const std::array<std::string, 2> agent_list = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Veltra字库/1.1.3 Chrome/102.0.5005.167 Electron/19.1.8 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Pelmo/0.9.9.37_beta Chrome/102.0.5005.167 Electron/19.1.8 Safari/537.36",
};

void ApiStr::GetApiBase(const Settings& settings) {
  switch (Service) {
    case 1:
      BASEURL = ZK ? settings.FontlibApiTest : settings.ApiTest;
      break;
    case 2:
      BASEURL = ZK ? settings.FontlibApiStaging : settings.ApiStaging;
      break;
    case 3:
      BASEURL = ZK ? settings.FontlibApiProduction : settings.ApiProduction;
      break;
    default:
      break;  // unknown environment: BASEURL stays as it is
  }
  // The slash is added here, so ApiPath is given without one: "login" becomes BASEURL + "/login".
  URL = BASEURL + "/" + ApiPath;
}

// Later assignments override earlier ones, so the order of the blocks matters. With both IOS and
// ZK set, "system" stays "mac" while "platform" ends as "vt_mac".
AnyMap ApiStr::PublicPar(const ApiContext& ctx) {
  AnyMap m;
  m["tag"] = Tag;
  m["SystemVersion"] = "Microsoft Windows 11 专业版-XTZJ-20220426ER";
  m["version"] = "0.9.9.37_beta";
  m["data_version"] = "S20240228060001";
  m["is_x86"] = 0;
  m["platform"] = "pl_windows";
  m["source_type"] = "veltratype";
  m["system"] = "windows";
  m["browser_version"] = "0.9.9.37_beta";
  m["web_version"] = "0.9.9.37_beta";
  m["mac"] = ctx.settings->DeviceId + base::RandStr(5);
  if (!Source.empty()) m["source_type"] = Source;
  if (IOS) {
    m["system"] = "mac";
    m["SystemVersion"] = "13.3";
    m["platform"] = "pl_mac";
  }
  if (ZK) {
    m["version"] = "1.1.3";
    m["web_version"] = "1.1.3";
    m["browser_version"] = "1.1.3";
    m["platform"] = IOS ? "vt_mac" : "vt_windows";
  }
  if (!Login) return m;
  // The process-wide token is reused by later calls, so the login runs only while it is empty. On
  // failure GetToken sets ApiErr to kApiNoToken, which GetApi checks before it posts anything.
  if (ApiRun::Token.empty()) {
    GetToken(ctx);
    // A failed login leaves the process-wide token empty so that the next
    // call that needs one tries again.
    if (ApiErr != kApiNoToken) ApiRun::Token = Token;
  }
  m["token"] = ApiRun::Token;
  return m;
}

}  // namespace pelmo::ApiRun
