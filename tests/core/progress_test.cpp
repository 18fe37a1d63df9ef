// The download progress between the download and its handles: how often the
// handle hears, what it hears at the end, the words, and the terminal line.
#include <sstream>

#include <gtest/gtest.h>

#include "app/checks/progress_meter.hpp"
#include "app/cli/terminal_progress.hpp"
#include "app/core/progress_text.hpp"
#include "support/recording_progress.hpp"

namespace pelmo::app {
namespace {

using namespace std::chrono_literals;
using test::RecordingProgress;
using Clock = ProgressMeter::Clock;

// A clock that the test moves by hand.
struct HandClock {
  // The clock starts at the zero time point and moves only when a test adds to it, so two reports
  // with no addition between them happen at the same instant.
  Clock::time_point now{};
  std::function<Clock::time_point()> fn() {
    // The function keeps a pointer to this object, so the clock must outlive the meter and stay
    // where it is; a change to now is seen at the meter's next call.
    return [this] { return now; };
  }
};

TEST(ProgressMeter, AtMostTenUpdatesASecondAndTheLastCountAlways) {
  RecordingProgress rec;
  HandClock clock;
  {
    // The meter has a block of its own so that its destructor has already run when the events are
    // read; an extra event sent from there would show up in the checks below.
    ProgressMeter meter(&rec, clock.fn());
    // 2 seconds of 16 KiB pieces every millisecond: 2000 reports.
    std::uint64_t saved = 0;
    for (int i = 0; i < 2000; ++i) {
      saved += 16384;
      meter.Seen(saved, 2000 * 16384);
      // Time moves after each report, so the first comes at 0 ms and the last at 1999 ms.
      clock.now += 1ms;
    }
    meter.Finish();
  }  // the destructor adds nothing after Finish
  const auto events = rec.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, 'B');
  EXPECT_EQ(events.front().total, 2000 * 16384);
  EXPECT_EQ(events.back().kind, 'E');
  // The begin and end events are taken off. One update per 100 ms from 0 to 1900 ms makes 20, and
  // the last count sent by Finish makes 21, inside the allowed 19 to 22.
  const auto updates = static_cast<int>(events.size()) - 2;
  EXPECT_LE(updates, 2 * 10 + 2) << "about ten a second over two seconds";
  EXPECT_GE(updates, 2 * 10 - 1);
  std::uint64_t last = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].kind, 'U');
    EXPECT_GE(events[i].received, last) << "never fewer than before";
    last = events[i].received;
  }
  EXPECT_EQ(last, 2000u * 16384u) << "the final count reaches the handle";
  // 16 KiB per millisecond is 16000 KiB/s; the rate is taken over the last second.
  EXPECT_NEAR(events[events.size() - 2].rate, 16384.0 * 1000, 16384.0 * 20);
}

TEST(ProgressMeter, EndsOnEveryPathAndBeginsOnlyWithABody) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> reports;  // counts seen before the end
    std::string kinds;
  };
  const std::vector<Case> cases = {
      {"refused status: no body, no bar", {}, "E"},
      {"one piece", {1000}, "BUE"},
      {"pieces within one interval", {10, 20, 30}, "BUUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingProgress rec;
    HandClock clock;
    {
      ProgressMeter meter(&rec, clock.fn());
      // The clock stands still here, so 10, 20 and 30 fall into one interval: three reports give
      // two updates, and the second is the one that carries 30.
      for (auto n : c.reports) meter.Seen(n, -1);
    }  // the destructor finishes
    EXPECT_EQ(rec.Kinds(), c.kinds);
    if (!c.reports.empty()) {
      EXPECT_EQ(rec.events().front().total, -1);
      // The end event is last, so the entry before it is the final update; it must carry the
      // newest count even when the interval held that count back.
      EXPECT_EQ(rec.events()[rec.events().size() - 2].received, c.reports.back());
    }
  }
}

TEST(ProgressMeter, RateFallsWhileNothingArrives) {
  RecordingProgress rec;
  HandClock clock;
  ProgressMeter meter(&rec, clock.fn());
  meter.Seen(0, 100 << 20);
  for (int i = 1; i <= 20; ++i) {  // 1 MiB every 100 ms for two seconds
    clock.now += 100ms;
    meter.Seen(static_cast<std::uint64_t>(i) << 20, 100 << 20);
  }
  // 1 MiB every 100 ms is 10 MiB/s; the check allows 1 MiB/s either way. No end event has been
  // sent yet, so the last event is an update.
  EXPECT_NEAR(rec.events().back().rate, 10.0 * (1 << 20), 1 << 20);
  for (int i = 0; i < 3; ++i) {  // stalled: curl's pulse about once a second
    clock.now += 1s;
    // The count stays at 20 MiB while three seconds pass, so the last second holds no new bytes
    // and the rate must be exactly zero, not a slowly fading average.
    meter.Seen(20u << 20, 100 << 20);
  }
  EXPECT_EQ(rec.events().back().received, 20u << 20);
  EXPECT_EQ(rec.events().back().rate, 0.0);
}

TEST(ProgressText, Words) {
  struct Case {
    std::uint64_t received;
    std::int64_t total;
    double rate;
    const char* text;
    int percent;
  };
  // The percentage is cut, not rounded: 1023 of 4096 is 24.97 and gives 24, and 3 of 256 MiB is
  // 1.17 and gives 1. An unknown total (-1) drops the "of" part and gives 0.
  const std::vector<Case> cases = {
      {0, 256 << 20, 0, "0 B of 256.0 MiB, 0 B/s", 0},
      {1023, 4096, 512, "1023 B of 4.0 KiB, 512 B/s", 24},
      {3 << 20, 256 << 20, 12.5 * (1 << 20), "3.0 MiB of 256.0 MiB, 12.5 MiB/s", 1},
      {5ull << 30, -1, 1536, "5.00 GiB, 1.5 KiB/s", 0},
      {256 << 20, 256 << 20, 0, "256.0 MiB of 256.0 MiB, 0 B/s", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(c.received, c.total, c.rate), c.text);
    EXPECT_EQ(ProgressPercent(c.received, c.total), c.percent) << c.text;
  }
}

TEST(TerminalProgress, OneLineRewrittenInPlaceAndClearedAtTheEnd) {
  std::ostringstream out;
  TerminalProgress line(out);
  line.Begin(4 << 20);
  line.Update(0, 0);
  line.Update(1 << 20, 2.0 * (1 << 20));
  line.Update(4 << 20, 2.0 * (1 << 20));
  const std::string during = out.str();
  EXPECT_EQ(during.find('\n'), std::string::npos) << "never a new line";
  EXPECT_EQ(during.find('\x1b'), std::string::npos) << "no control sequences";
  // The bar is 24 cells wide, so 1 of 4 MiB fills 6 of them.
  EXPECT_NE(during.find("\r[######                  ] 25% 1.0 MiB of 4.0 MiB, 2.0 MiB/s"), std::string::npos)
      << during;
  EXPECT_NE(during.find("\r[########################] 100% 4.0 MiB of 4.0 MiB, 2.0 MiB/s"),
            std::string::npos);
  line.End();
  const std::string all = out.str();
  // What was written before End is cut off, which leaves just the text that End itself adds.
  const std::string tail = all.substr(during.size());
  const std::size_t widest =
      std::string("[########################] 100% 4.0 MiB of 4.0 MiB, 2.0 MiB/s").size();
  // Without control sequences the line can only be cleared by overwriting it: back to the first
  // column, spaces as wide as the widest line shown, and back again.
  EXPECT_EQ(tail, "\r" + std::string(widest, ' ') + "\r") << "the next text starts on a clean line";

  // Without a length: a moving marker, no percent.
  std::ostringstream busy;
  TerminalProgress unknown(busy);
  unknown.Begin(-1);
  unknown.Update(100, 0);
  unknown.Update(200, 0);
  EXPECT_NE(busy.str().find("\r[<=>                     ] 100 B, 0 B/s"), std::string::npos) << busy.str();
  EXPECT_NE(busy.str().find("\r[ <=>                    ] 200 B, 0 B/s"), std::string::npos) << busy.str();

  // A download that never began leaves nothing to clear.
  std::ostringstream none;
  TerminalProgress idle(none);
  idle.End();
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace pelmo::app
