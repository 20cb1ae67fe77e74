#include "platform/posix/monotonic_seconds.h"

#include <algorithm>

namespace ggx::kit {

std::chrono::duration<double> secondsUntil(double deadline) {
  return std::chrono::duration<double>(std::max(0.0, deadline - monotonicSeconds()));
}

}  // namespace ggx::kit
