// The monotonic clock and the local time of day on a POSIX system.
#pragma once

#include "platform/clock.h"

namespace ggx {

/// Seconds on CLOCK_MONOTONIC, from an arbitrary start.
double monotonicSeconds();

/// CLOCK_MONOTONIC, so that setting the system time never disturbs pacing.
class PosixClock final : public Clock {
 public:
  PosixClock();
  double seconds() override;
  void sleepUntil(double deadline) override;
};

/// The local time zone's date and time of the current second.
class PosixLocalTime final : public LocalTime {
 public:
  LocalDateTime now() override;
};

}  // namespace ggx
