#include "platform/posix/posix_clock.h"

#include <time.h>

#include <gtest/gtest.h>

namespace ggx {
namespace {

TEST(PosixClock, SleepsReachTheirDeadlineAndPastDeadlinesReturnAtOnce) {
  PosixClock clock;
  const double start = clock.seconds();
  clock.sleepUntil(start - 10);
  clock.sleepUntil(start);
  const double deadline = clock.seconds() + 0.002;
  clock.sleepUntil(deadline);
  EXPECT_GE(clock.seconds(), deadline);
  EXPECT_GE(clock.seconds(), start);
}

TEST(PosixLocalTime, IsTheLocalCalendarTime) {
  PosixLocalTime localTime;
  // Taken twice around the system's own reading, in case a second turns over.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const time_t seconds = time(nullptr);
    const LocalDateTime now = localTime.now();
    tm expected{};
    localtime_r(&seconds, &expected);
    if (now.second != expected.tm_sec) continue;
    EXPECT_EQ(now.year, expected.tm_year + 1900);
    EXPECT_EQ(now.month, expected.tm_mon + 1);
    EXPECT_EQ(now.day, expected.tm_mday);
    EXPECT_EQ(now.hour, expected.tm_hour);
    EXPECT_EQ(now.minute, expected.tm_min);
    return;
  }
  ADD_FAILURE() << "the local time never matched the system's";
}

}  // namespace
}  // namespace ggx
