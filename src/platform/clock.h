// Time: a monotonic timer in seconds with sleeps to absolute deadlines, and the
// local date and time of day.
#pragma once

namespace ggx {

class Clock {
 public:
  virtual ~Clock() = default;

  /// Seconds from an arbitrary start, monotonic, sub-microsecond resolution.
  virtual double seconds() = 0;

  /// Sleeps until seconds() has reached `deadline` (returns at once if it has).
  /// Sleeping to deadlines keeps a run of short pauses from adding up the
  /// overshoot of each one. Never spins.
  virtual void sleepUntil(double deadline) = 0;
};

/// A local calendar date and time of day, to the second.
struct LocalDateTime {
  int year = 0;
  int month = 0;  ///< 1 to 12
  int day = 0;    ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class LocalTime {
 public:
  virtual ~LocalTime() = default;
  virtual LocalDateTime now() = 0;
};

}  // namespace ggx
