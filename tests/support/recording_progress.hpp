// Recording fake of the download progress handle.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/widgets.hpp"

namespace pelmo::test {

class RecordingProgress final : public app::DownloadProgress {
 public:
  struct Event {
    char kind;               // 'B'egin, 'U'pdate, 'E'nd
    std::int64_t total = 0;  // Begin
    std::uint64_t received = 0;
    double rate = 0;
  };
  void Begin(std::int64_t total) override { Add({'B', total}); }
  void Update(std::uint64_t received, double bytes_per_second) override {
    Add({'U', 0, received, bytes_per_second});
  }
  void End() override { Add({'E'}); }

  [[nodiscard]] std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // "B" "U"... "E" as one word, e.g. "BUUUE".
  [[nodiscard]] std::string Kinds() const {
    std::string k;
    for (const auto& e : events()) k += e.kind;
    return k;
  }

 private:
  void Add(Event e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
  }
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace pelmo::test
