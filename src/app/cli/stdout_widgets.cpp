/*
 * Prints labels and cards to a stream, first ending any unfinished line the stream tracks and
 * flushing last.
 */
#include "app/cli/stdout_widgets.hpp"

#include "app/cli/stdout_lines.hpp"

namespace pelmo::app {

void StdoutLabel::SetText(const std::string& text) {
  // Held through the printing too, so concurrent SetText calls on this label cannot interleave
  // their lines.
  std::lock_guard lock(mutex_);
  text_ = text;
  StartLine(out_);
  out_ << text << '\n' << std::flush;
}

std::string StdoutLabel::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void StdoutResultView::AddCard(const ResultCard& card) {
  ++objects_;
  StartLine(out_);
  out_ << card.title << '\n' << card.subtitle << '\n';
  for (const auto& [item, status] : card.rows) {
    out_ << item << '\t' << status << '\n';
    // RemoveAll leaves this flag set, so one failed row keeps AnyFailed() true.
    if (status == "未通过") any_failed_ = true;
  }
  out_ << std::flush;
}

void StdoutResultView::SetVerdicts(const std::vector<std::string>& lines) {
  // Runs even for an empty list.
  StartLine(out_);
  for (const auto& line : lines) out_ << line << '\n';
  out_ << std::flush;
}

void StdoutResultView::SetNote(const std::string& text) {
  StartLine(out_);
  out_ << text << '\n' << std::flush;
}

}  // namespace pelmo::app
