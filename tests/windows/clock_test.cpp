#include "platform/win32/win32_clock.h"

#include <gtest/gtest.h>

namespace ggx {
namespace {

// The precision of the pauses is measured by hand, not here; these check
// the contract that pacing builds on.
TEST(Win32Clock, SecondsRunForwardAndASleepNeverEndsBeforeItsDeadline) {
  Win32Clock clock;
  const double start = clock.seconds();
  double previous = start;
  for (int i = 0; i < 1000; ++i) {
    const double now = clock.seconds();
    ASSERT_GE(now, previous);
    previous = now;
  }
  const double deadline = clock.seconds() + 0.002;
  clock.sleepUntil(deadline);
  EXPECT_GE(clock.seconds(), deadline);
  // A deadline already past returns at once.
  clock.sleepUntil(start);
  clock.sleepUntil(-1e300);
}

TEST(Win32LocalTime, TheDateAndTimeAreAValidLocalTime) {
  Win32LocalTime localTime;
  const LocalDateTime now = localTime.now();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 59);
}

}  // namespace
}  // namespace ggx
