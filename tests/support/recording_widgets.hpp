// Recording fakes of the window handles.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/core/widgets.hpp"

namespace pelmo::test {

// The output label: keeps every text set on it and the text each refresh
// showed. Safe to set from the event task while the test thread reads Text().
class RecordingLabel final : public app::OutputLabel {
 public:
  void SetText(const std::string& text) override {
    std::lock_guard lock(mutex_);
    texts.push_back(text);
  }
  void Refresh() override {
    std::lock_guard lock(mutex_);
    shown.push_back(texts.empty() ? std::string() : texts.back());
  }
  [[nodiscard]] std::string Text() const override {
    std::lock_guard lock(mutex_);
    return texts.empty() ? std::string() : texts.back();
  }
  std::vector<std::string> texts;  // every text set, in order
  std::vector<std::string> shown;  // the text at each refresh

 private:
  mutable std::mutex mutex_;
};

class RecordingView final : public app::ResultView {
 public:
  [[nodiscard]] std::size_t ObjectCount() const override { return cards.size() + (initial ? 1 : 0); }
  void RemoveAll() override {
    cards.clear();
    initial = false;
  }
  void AddCard(const app::ResultCard& card) override { cards.push_back(card); }
  void Refresh() override {}
  void SetNote(const std::string& text) override { notes.push_back(text); }
  void SetRowHint(const std::string& item, const std::string& hint) override {
    hints.emplace_back(item, hint);
  }
  void SetVerdicts(const std::vector<std::string>& lines) override { verdicts = lines; }
  bool initial = true;  // the output label's area, there before any card
  std::vector<std::string> verdicts;
  std::vector<app::ResultCard> cards;
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::string>> hints;  // item, hint
};

}  // namespace pelmo::test
