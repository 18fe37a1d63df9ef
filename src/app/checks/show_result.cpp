// The result card of the automatic check.
#include <fmt/format.h>

#include "app/core/app_info.hpp"
#include "platform/local_time.hpp"

namespace pelmo::app {

// std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 print as 2024年01月.
std::string CardSubtitle(std::chrono::system_clock::time_point when) {
  std::tm tm = platform::LocalTime(std::chrono::system_clock::to_time_t(when));
  return fmt::format("{:04}年{:02}月{:02}日{:02}点{:02}分{:02}秒", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// `items` holds the failed checks and `suc` the passed ones; failures come first on the card.
ResultCard AppInfo::ShowResult(const std::vector<std::string>& items,
                               const std::vector<std::string>& suc) const {
  ResultCard card;
  card.title = "本地网络检测结果";
  for (const auto& item : items) card.rows.emplace_back(item, "未通过");
  for (const auto& item : suc) card.rows.emplace_back(item, "通过");
  // Works without services too: a null Env or an unset clock function falls back to the system
  // clock.
  card.subtitle = CardSubtitle(Env != nullptr && Env->Now ? Env->Now() : std::chrono::system_clock::now());
  // Without a container nothing is drawn, but the caller still gets the card. Otherwise the old
  // content is removed first, so the new card replaces it.
  if (Containers != nullptr) {
    if (Containers->ObjectCount() > 0) Containers->RemoveAll();
    Containers->AddCard(card);
    Containers->Refresh();
  }
  return card;
}

}  // namespace pelmo::app
