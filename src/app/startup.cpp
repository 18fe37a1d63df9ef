#include "app/startup.hpp"

#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "Email/email.hpp"
#include "Requests/requests.hpp"
#include "app/checks/check_api.hpp"
#include "app/checks/support_bundle.hpp"
#include "app/core/fonts.hpp"
#include "app/core/user_home.hpp"
#include "base/base.hpp"
#include "base/config.hpp"
#include "base/paths.hpp"
#include "log/support_log.hpp"
#include "net/net_facilities.hpp"
#include "platform/local_time.hpp"
#include "platform/process_env.hpp"
#include "platform/system_facilities.hpp"

namespace pelmo::app {
namespace {

std::string TodayDigits() {
  std::tm tm = platform::LocalTime(std::time(nullptr));
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

AppState::AppState() = default;
AppState::~AppState() = default;

std::unique_ptr<AppState> StartUp() {
  Settings settings = Settings::FromEnvironment();
  const std::string working = base::GetHome();

  // 1. base: the error-reporting client; its outcome is not looked at.
  (void)base::InitErrorReporting(settings.ErrorDsn);
  // 2. Email: the mail configuration.
  Email::Start(working);
  // 3. Requests: the POST transport's cookie jar.
  Requests::Start();
  // 4. log: the main configuration decides the support log folder.
  std::string user_home = GetUserHome();
  base::ConfigLoad config = base::GetConfig(working, settings.ServerAddress, user_home);
  if (!log::StartSupportLog(working, config.config.LogPath)) return nullptr;

  // 5. The main program's state.
  auto state = std::make_unique<AppState>();
  state->working_folder = working;
  const std::string home = HomeFolder(user_home);

  // 6. Tool log, font and language.
  (void)base::PathExists(fmt::format("{}/logs", home), true);
  auto file = log::OpenLogFile(fmt::format("{}/logs/{}.log", home, TodayDigits()));
  if (!file) {
    log::StdLog(fmt::format("Failed to open error log file: {}", file.error().text));
    return nullptr;
  }
  state->tool_log = log::MakeLoggers(file.value());
  if (settings.SigningKey.empty()) {
    // Without the key every report is refused by the backend; say so once
    // where support staff look first. The key itself is never written.
    state->tool_log->Warning.Print(
        "PELMO_SIGNING_KEY is not set: check reports will be refused by the backend");
  }

  if (auto font = ChooseSystemFont(ListFontFiles(platform::FontFolders()))) {
    state->tool_log->Info.Print(kFontOverrideVar);
    platform::SetEnv(kFontOverrideVar, *font);
  }
  state->custom_font = SetFontFormat(*state->tool_log);
  if (state->custom_font) state->texts.UseChinese();

  state->os = platform::MakeSystemFacilities();
  state->net = net::MakeNetFacilities(settings);

  outbox::Config kept;
  kept.folder = outbox::FolderOf(working);
  kept.report_url = ReportUrl(settings);
  kept.ca_file = settings.CaFile;
  kept.log = state->tool_log.get();
  state->outbox = std::make_unique<outbox::Outbox>(std::move(kept));

  Services& s = state->services;
  s.settings = std::move(settings);
  s.log = state->tool_log.get();
  s.CheckData = &state->record;
  s.texts = &state->texts;
  s.os = state->os.get();
  s.os_owner = state->os;
  s.net = state->net.get();
  s.home = home;
  s.working_folder = working;
  s.outbox = state->outbox.get();
  s.CheckApi = [&s] { CheckApi(s); };
  s.Trace = [ca_file = s.settings.CaFile](const net::TraceTarget& target) {
    return net::TraceHost(target, net::DefaultTraceOptions(ca_file));
  };
  s.ProbeProxies = [ca_file = s.settings.CaFile](const platform::ProxySetup& setup, const std::string& url) {
    net::ProxyProbeOptions options;
    options.ca_file = ca_file;
    return net::ProbeProxies(setup, url, options);
  };
  s.MachineNetwork = [settings = s.settings] {
    return net::GatherMachineNetworkFacts(net::DefaultMachineNetworkOptions(settings));
  };
  s.SupportBundle = [&s](const ResultCard& card) { return WriteBundleAfterCheck(s, card); };
  s.Pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return state;
}

}  // namespace pelmo::app
