// Seconds on the monotonic clock for the tests, the benchmarks and the
// companion tools, read the same way as the program's own clock reads them,
// and what is left until a deadline on it.
#pragma once

#include <chrono>

#include "platform/posix/posix_clock.h"

namespace ggx::kit {

using ggx::monotonicSeconds;

/// What is left until `deadline` (monotonic seconds), never negative.
std::chrono::duration<double> secondsUntil(double deadline);

}  // namespace ggx::kit
