// Deadlines for the end-to-end harness, on the monotonic clock.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>

namespace ggx::testing {

/// Seconds on the monotonic clock.
inline double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// What is left until `deadline` (monotonic seconds), never negative.
inline std::chrono::duration<double> secondsUntil(double deadline) {
  return std::chrono::duration<double>(std::max(0.0, deadline - monotonicSeconds()));
}

}  // namespace ggx::testing
