// A virtual clock: time stands still until the code under test sleeps (or a
// test advances it), so timing tests are exact and instant. A caller that
// must end on any input can make each reading cost a little time, so that a
// loop that waits for the clock alone comes to an end, and hold the time
// slept to a budget.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "support/budget.h"

namespace ggx::testing {

class FakeClock final : public Clock {
 public:
  double seconds() override {
    now_ += readCost;
    return now_;
  }

  void sleepUntil(double deadline) override {
    if (keepSleeps) sleeps.push_back(std::max(0.0, deadline - now_));
    now_ = std::max(now_, deadline);
    timeBudget.check(now_ - kStart);
  }

  /// Lets time pass as if the program had been busy.
  void advance(double secondsToPass) { now_ += secondsToPass; }
  void advanceTo(double time) { now_ = std::max(now_, time); }

  /// The length of every sleep, in seconds, in order (while keepSleeps).
  std::vector<double> sleeps;
  bool keepSleeps = true;
  /// Seconds each reading of the clock lets pass.
  double readCost = 0;
  /// Seconds that may pass from the start, checked at every sleep.
  Budget timeBudget;

 private:
  static constexpr double kStart = 1000.0;
  double now_ = kStart;
};

class FakeLocalTime final : public LocalTime {
 public:
  LocalDateTime now() override { return time; }
  LocalDateTime time{2009, 12, 20, 10, 0, 0};
};

}  // namespace ggx::testing
