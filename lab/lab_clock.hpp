// The lab servers' own clock: the real one moved by --clock-shift, so the
// servers' Date headers and certificates can tell another time than the
// client's clock.
#pragma once

#include <ctime>
#include <string>

namespace pelmo::lab {

void SetClockShift(long seconds);
long ClockShift();
// The servers' time now.
std::time_t LabNow();
// "Sun, 03 Jan 2027 03:20:00 GMT" of LabNow().
std::string LabDate();

}  // namespace pelmo::lab
