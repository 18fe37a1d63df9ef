/*
 * Forwards output to the stream's own buffer while noting whether the last byte accepted was a
 * line feed, which StartLine reads to end an unfinished line.
 */
#include "app/cli/stdout_lines.hpp"

namespace pelmo::app {

LineTrackingBuf::int_type LineTrackingBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const int_type put = target_->sputc(traits_type::to_char_type(ch));
  if (!traits_type::eq_int_type(put, traits_type::eof()))
    at_line_start_ = traits_type::to_char_type(ch) == '\n';
  return put;
}

std::streamsize LineTrackingBuf::xsputn(const char* s, std::streamsize n) {
  const std::streamsize put = target_->sputn(s, n);
  // After a partial write the last byte accepted counts, not the last one offered.
  if (put > 0) at_line_start_ = s[put - 1] == '\n';
  return put;
}

int LineTrackingBuf::sync() { return target_->pubsync(); }

// original_ is declared before buf_, so it is already set when buf_ takes it as its target.
TrackLines::TrackLines(std::ostream& stream) : stream_(stream), original_(stream.rdbuf()), buf_(original_) {
  stream_.flush();
  stream_.rdbuf(&buf_);
}

TrackLines::~TrackLines() {
  stream_.flush();
  stream_.rdbuf(original_);
}

void StartLine(std::ostream& out) {
  const auto* lines = dynamic_cast<const LineTrackingBuf*>(out.rdbuf());
  if (lines != nullptr && !lines->AtLineStart()) out << '\n';
}

}  // namespace pelmo::app
