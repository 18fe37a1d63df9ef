// Line tracking for standard output in the scripted run mode. Some texts go
// to standard output without a line break of their own (the `wmic` failure
// text of the snapshot, for one); a label text or a card printed after them
// must still start a line of its own. Everything the tool writes to standard
// output goes through std::cout, so a buffer placed in front of std::cout's
// own sees every byte.
#pragma once

#include <atomic>
#include <ostream>
#include <streambuf>

namespace pelmo::app {

// Passes every byte on to `target` at once (it keeps no buffer of its own)
// and remembers whether the last one was a line feed.
class LineTrackingBuf final : public std::streambuf {
 public:
  explicit LineTrackingBuf(std::streambuf* target) : target_(target) {}
  [[nodiscard]] bool AtLineStart() const { return at_line_start_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::streambuf* target_;
  std::atomic<bool> at_line_start_{true};  // nothing written yet
};

// Puts a LineTrackingBuf in front of `stream`'s buffer while alive.
class TrackLines {
 public:
  explicit TrackLines(std::ostream& stream);
  ~TrackLines();
  TrackLines(const TrackLines&) = delete;
  TrackLines& operator=(const TrackLines&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* original_;
  LineTrackingBuf buf_;
};

// Ends an unfinished line on `out`: writes one line feed when `out` tracks
// its lines and the last byte written to it was not a line feed.
void StartLine(std::ostream& out);

}  // namespace pelmo::app
