#include "app/cli/terminal_progress.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/core/progress_text.hpp"

namespace pelmo::app {
namespace {

constexpr std::size_t kBarWidth = 24;

std::string Bar(std::uint64_t received, std::int64_t total, unsigned tick) {
  std::string cells(kBarWidth, ' ');
  if (total >= 0) {
    const auto filled = static_cast<std::size_t>(ProgressPercent(received, total)) * kBarWidth / 100;
    std::fill_n(cells.begin(), filled, '#');
  } else {
    constexpr std::string_view kMarker = "<=>";
    const std::size_t at = tick % (kBarWidth - kMarker.size() + 1);
    std::copy(kMarker.begin(), kMarker.end(), cells.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Appended piece by piece: "[" + cells trips GCC 12's -Wrestrict at -O3.
  std::string bar = "[";
  bar += cells;
  bar += ']';
  return bar;
}

}  // namespace

void TerminalProgress::Begin(std::int64_t total) {
  total_ = total;
  ticks_ = 0;
}

void TerminalProgress::Update(std::uint64_t received, double bytes_per_second) {
  std::string line = Bar(received, total_, ticks_++);
  if (total_ >= 0) {
    line += ' ';
    line += std::to_string(ProgressPercent(received, total_));
    line += '%';
  }
  line += ' ';
  line += ProgressText(received, total_, bytes_per_second);
  Write(line);
}

void TerminalProgress::End() {
  if (shown_ == 0) return;
  // Carriage returns and blanks only: no terminal control sequences, which a
  // Windows console without VT processing would print as text.
  out_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  shown_ = 0;
}

void TerminalProgress::Write(const std::string& line) {
  out_ << '\r' << line;
  if (line.size() < shown_) out_ << std::string(shown_ - line.size(), ' ');
  out_ << std::flush;
  if (line.size() > shown_) shown_ = line.size();
}

}  // namespace pelmo::app
