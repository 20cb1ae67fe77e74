// A virtual clock: time stands still until the code under test sleeps (or a
// test advances it), so timing tests are exact and instant.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/clock.h"

namespace ggx::testing {

class FakeClock final : public Clock {
 public:
  double seconds() override { return now_; }

  void sleepUntil(double deadline) override {
    sleeps.push_back(std::max(0.0, deadline - now_));
    now_ = std::max(now_, deadline);
  }

  /// Lets time pass as if the program had been busy.
  void advance(double secondsToPass) { now_ += secondsToPass; }
  void advanceTo(double time) { now_ = std::max(now_, time); }

  /// The length of every sleep, in seconds, in order.
  std::vector<double> sleeps;

 private:
  double now_ = 1000.0;
};

class FakeLocalTime final : public LocalTime {
 public:
  LocalDateTime now() override { return time; }
  LocalDateTime time{2009, 12, 20, 10, 0, 0};
};

}  // namespace ggx::testing
