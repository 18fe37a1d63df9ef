#include "app/core/fonts.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "base/paths.hpp"
#include "platform/file_system.hpp"
#include "platform/process_env.hpp"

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
// hundreds of files, and a look-up for each would cost more than the listing.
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

}  // namespace pelmo::app
