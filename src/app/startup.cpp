#include "app/startup.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "Email/email.hpp"
#include "Requests/requests.hpp"
#include "app/check_api.hpp"
#include "base/base.hpp"
#include "base/config.hpp"
#include "base/paths.hpp"
#include "log/support_log.hpp"
#include "net/net_facilities.hpp"
#include "platform/file_system.hpp"
#include "platform/local_time.hpp"
#include "platform/process_env.hpp"
#include "platform/system_facilities.hpp"
#include "platform/user.hpp"

namespace fs = std::filesystem;

namespace pelmo::app {
namespace {

bool IsFontFile(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto ends = [&](std::string_view ext) {
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  };
  return ends(".ttf") || ends(".ttc") || ends(".otf");
}

// Depth-first walk with each folder's names in lexical order (of their
// UTF-8 bytes). Links to folders are not followed, so a link to an ancestor
// cannot loop. The kinds come with the listing: a Windows font folder holds
// hundreds of files, and a look-up for each costs (under Wine, for a
// thousand) 15 ms where the listing alone takes 6.
void Walk(const fs::path& folder, std::vector<std::string>& out) {
  std::vector<platform::FolderEntry> entries = platform::ListFolder(platform::Utf8FromPath(folder));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& e : entries) {
    const fs::path path = folder / platform::PathFromUtf8(e.name);
    if (e.is_folder) {
      Walk(path, out);
    } else if (IsFontFile(e.name)) {
      out.push_back(platform::Utf8FromPath(path));
    }
  }
}

std::string TodayDigits() {
  std::tm tm = platform::LocalTime(std::time(nullptr));
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

std::vector<std::string> ListFontFiles(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) Walk(platform::PathFromUtf8(f), out);
  return out;
}

std::optional<std::string> ChooseSystemFont(const std::vector<std::string>& files) {
  static constexpr std::array<std::string_view, 4> wanted = {"msyh.ttf", "simhei.ttf", "simsun.ttc",
                                                             "simkai.ttf"};
  for (const auto& path : files) {
    for (auto w : wanted) {
      if (path.find(w) != std::string::npos) return path;
    }
  }
  return std::nullopt;
}

std::string GetUserHome() { return platform::UserHomeDir().value_or("root"); }

std::string HomeFolder(const std::string& user_home) { return fmt::format("{}/Desktop/Pelmo检测", user_home); }

bool SetFontFormat(const log::Loggers& log) {
  std::string program_folder = platform::ProgramFolder().value_or(".");
  const std::string customFont = "3.ttf";
  if (base::FileExist(customFont)) {
    log.Info.Print(log::Join("设置自定义字体", customFont));
    platform::SetEnv(kFontOverrideVar, customFont);
    return true;
  }
  log.Info.Print(fmt::format("请将字体放在{}下的ttf目录下", program_folder));
  return false;
}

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
    state->tool_log->Warning.Print("PELMO_SIGNING_KEY is not set: check reports will be refused by the backend");
  }

  if (auto font = ChooseSystemFont(ListFontFiles(platform::FontFolders()))) {
    state->tool_log->Info.Print(kFontOverrideVar);
    platform::SetEnv(kFontOverrideVar, *font);
  }
  state->custom_font = SetFontFormat(*state->tool_log);
  if (state->custom_font) state->texts.UseChinese();

  state->os = platform::MakeSystemFacilities();
  state->net = net::MakeNetFacilities(settings);

  Services& s = state->services;
  s.settings = std::move(settings);
  s.log = state->tool_log.get();
  s.CheckData = &state->record;
  s.texts = &state->texts;
  s.os = state->os.get();
  s.net = state->net.get();
  s.home = home;
  s.CheckApi = [&s] { CheckApi(s); };
  s.Pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return state;
}

}  // namespace pelmo::app
