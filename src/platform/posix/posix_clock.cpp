#include "platform/posix/posix_clock.h"

#include <time.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ggx {
namespace {

// Far enough away to mean "for ever" (some 30 years of uptime), near enough
// to fit a time_t of 32 bits, as 32-bit ARM systems built without 64-bit
// time still have.
constexpr double kLatestDeadline = 1e9;
static_assert(kLatestDeadline <= static_cast<double>(std::numeric_limits<std::int32_t>::max()));

}  // namespace

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

PosixClock::PosixClock() {
#if defined(__linux__)
  // Linux lets a sleep run up to 50 us late by default to batch wake-ups; the
  // 2 ms pacing pauses want their deadlines kept as closely as it can.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

double PosixClock::seconds() { return monotonicSeconds(); }

void PosixClock::sleepUntil(double deadline) {
  if (!(deadline > seconds())) return;
  deadline = std::fmin(deadline, kLatestDeadline);
  const double whole = std::floor(deadline);
  timespec until{};
  until.tv_sec = static_cast<time_t>(whole);
  until.tv_nsec = static_cast<long>((deadline - whole) * 1e9);
  if (until.tv_nsec > 999'999'999) until.tv_nsec = 999'999'999;
  // An absolute deadline makes a retry after a signal sleep only what is left.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

LocalDateTime PosixLocalTime::now() {
  const time_t seconds = time(nullptr);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace ggx
