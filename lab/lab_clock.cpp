/*
 * Keeps one shift in seconds, atomic so that threads can read it while another sets it, and adds
 * it to the real time in LabNow and LabDate.
 */
#include "lab_clock.hpp"

#include <atomic>

namespace pelmo::lab {
namespace {
std::atomic<long> g_shift{0};
}

void SetClockShift(long seconds) { g_shift = seconds; }
long ClockShift() { return g_shift; }
std::time_t LabNow() { return std::time(nullptr) + g_shift; }

std::string LabDate() {
  const std::time_t now = LabNow();
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

}  // namespace pelmo::lab
