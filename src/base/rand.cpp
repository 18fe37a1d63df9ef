#include "base/rand.hpp"

#include <chrono>
#include <mutex>
#include <random>
#include <string_view>

namespace pelmo::base {
namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

struct Generator {
  std::mutex mutex;
  std::mt19937_64 engine;
  std::uint64_t last_clock = 0;
  std::uint64_t same_clock_count = 0;
};

Generator& TheGenerator() {
  static Generator g;
  return g;
}

}  // namespace

std::int64_t RandInt(std::int64_t min, std::int64_t max) {
  if (max <= min) return min;
  auto& g = TheGenerator();
  std::lock_guard lock(g.mutex);
  // Seeded from the wall clock in nanoseconds on every call. A clock that has
  // not moved since the previous call (coarse system clocks) would give the
  // same seed and the same draw again, and RandStr would then spin until the
  // next tick; a counter of such repeats is mixed in instead.
  const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
  if (now == g.last_clock) {
    ++g.same_clock_count;
  } else {
    g.last_clock = now;
    g.same_clock_count = 0;
  }
  g.engine.seed(now ^ (g.same_clock_count * 0x9E3779B97F4A7C15ULL));
  const auto span = static_cast<std::uint64_t>(max - min);
  std::uniform_int_distribution<std::uint64_t> dist(0, span - 1);
  return min + static_cast<std::int64_t>(dist(g.engine));
}

std::string RandStr(int randnums) {
  std::string out;
  std::int64_t last = 0;
  for (int i = 0; i < randnums; ++i) {
    std::int64_t index = 0;
    do {
      index = RandInt(0, static_cast<std::int64_t>(kAlphabet.size()));
    } while (index == last);
    out += kAlphabet[static_cast<std::size_t>(index)];
    last = index;
  }
  return out;
}

}  // namespace pelmo::base
