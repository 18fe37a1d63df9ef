// The window handles of the scripted run mode: every label text is printed to
// standard output as it is set; the result card is printed as text. Both
// start on a line of their own: when the stream tracks its lines
// (stdout_lines.hpp) an unfinished line is ended first.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "app/core/widgets.hpp"

namespace pelmo::app {

class StdoutLabel : public OutputLabel {
 public:
  explicit StdoutLabel(std::ostream& out) : out_(out) {}
  void SetText(const std::string& text) override;
  void Refresh() override {}
  [[nodiscard]] std::string Text() const override;

 private:
  std::ostream& out_;
  mutable std::mutex mutex_;
  std::string text_;
};

// Prints a card as: title, subtitle, then "item<TAB>status" per row.
class StdoutResultView : public ResultView {
 public:
  explicit StdoutResultView(std::ostream& out) : out_(out) {}
  [[nodiscard]] std::size_t ObjectCount() const override { return objects_; }
  void RemoveAll() override { objects_ = 0; }
  void AddCard(const ResultCard& card) override;
  void Refresh() override {}
  // Printed as one line after the card.
  void SetNote(const std::string& text) override;
  // Not printed: the card's lines stay "item<TAB>status", and the trace the
  // hint comes from is already in the tool log (copied to standard error).
  void SetRowHint(const std::string& /*item*/, const std::string& /*hint*/) override {}
  // One line each, after the card and before the note.
  void SetVerdicts(const std::vector<std::string>& lines) override;
  // True once any card shown had a failed row.
  [[nodiscard]] bool AnyFailed() const { return any_failed_; }

 private:
  std::ostream& out_;
  std::size_t objects_ = 0;
  bool any_failed_ = false;
};

}  // namespace pelmo::app
