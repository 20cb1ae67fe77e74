// The clock and the local time of day on Windows: the performance counter for
// seconds, and sleeps to a deadline on a waitable timer, with the system timer
// resolution raised to 1 ms while the clock lives so that the 2 ms pauses of
// the frame pacing are not stretched to the default 15.6 ms tick.
#pragma once

#include <windows.h>

#include "platform/clock.h"

namespace ggx {

class Win32Clock final : public Clock {
 public:
  Win32Clock();
  ~Win32Clock() override;
  Win32Clock(const Win32Clock&) = delete;
  Win32Clock& operator=(const Win32Clock&) = delete;

  /// QueryPerformanceCounter in seconds; the millisecond tick count where the
  /// counter is missing.
  double seconds() override;
  void sleepUntil(double deadline) override;

 private:
  double counterFrequency_ = 0;  ///< Counts per second; 0 without a performance counter.
  HANDLE timer_ = nullptr;       ///< Waitable timer; Sleep is used when none could be made.
  bool raisedResolution_ = false;
};

/// The local time zone's date and time of the current second.
class Win32LocalTime final : public LocalTime {
 public:
  LocalDateTime now() override;
};

}  // namespace ggx
