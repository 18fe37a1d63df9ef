// The scripted run's standard output: label texts and the card start lines of
// their own after text that ended without a line break, and nothing more is
// added.
#include "app/cli/stdout_lines.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "app/cli/stdout_widgets.hpp"

namespace pelmo::app {
namespace {

TEST(StdoutLines, LabelAndCardStartALineOfTheirOwn) {
  ResultCard card;
  card.title = "本地网络检测结果";
  card.subtitle = "2024年02月28日06点00分01秒";
  card.rows = {{"磁盘检测", "通过"}};
  const std::string card_text = "本地网络检测结果\n2024年02月28日06点00分01秒\n磁盘检测\t通过\n";
  struct Case {
    const char* what;
    std::string before;  // written straight to the stream by other code
    std::string expected;
  };
  const Case cases[] = {
      {"nothing before", "", "label\n" + card_text},
      {"an unfinished line", R"(exec: "wmic": executable file not found in $PATH)",
       "exec: \"wmic\": executable file not found in $PATH\nlabel\n" + card_text},
      {"a finished line", "err: x\n", "err: x\nlabel\n" + card_text},
      {"a single character", "x", "x\nlabel\n" + card_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    TrackLines lines(out);
    StdoutLabel label(out);
    StdoutResultView view(out);
    out << c.before << std::flush;
    label.SetText("label");
    view.AddCard(card);
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(StdoutLines, UnfinishedLineBetweenTwoLabelsIsEndedOnce) {
  std::ostringstream out;
  TrackLines lines(out);
  StdoutLabel label(out);
  label.SetText("one");
  out << "partial";
  out.put('!');
  label.SetText("two");
  label.SetText("three");
  EXPECT_EQ(out.str(), "one\npartial!\ntwo\nthree\n");
}

}  // namespace
}  // namespace pelmo::app
