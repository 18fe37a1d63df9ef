// The download progress of the scripted run mode: one line on standard error,
// rewritten in place and cleared when the download ends, so the next label
// text printed to standard output starts on a clean line. The run mode uses
// it only when standard error is a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "app/core/widgets.hpp"

namespace pelmo::app {

class TerminalProgress : public DownloadProgress {
 public:
  explicit TerminalProgress(std::ostream& out) : out_(out) {}
  void Begin(std::int64_t total) override;
  void Update(std::uint64_t received, double bytes_per_second) override;
  void End() override;

 private:
  void Write(const std::string& line);

  std::ostream& out_;
  std::int64_t total_ = -1;
  std::size_t shown_ = 0;  // width of the line on the terminal now (plain ASCII)
  unsigned ticks_ = 0;     // moves the marker of a bar without a length
};

}  // namespace pelmo::app
