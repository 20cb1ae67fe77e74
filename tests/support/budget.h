// A limit on how much a fake may be given in one run, for callers that must
// end on any input (the fuzz targets): once the total passes the limit, the
// `exceeded` action runs, and it is expected to end the run (by throwing).
// Unlimited unless set, as the unit tests use the fakes.
#pragma once

#include <functional>
#include <limits>

namespace ggx::testing {

struct Budget {
  double limit = std::numeric_limits<double>::infinity();
  std::function<void()> exceeded;

  /// Checks a running total against the limit.
  void check(double total) const {
    if (total > limit && exceeded) exceeded();
  }
};

}  // namespace ggx::testing
