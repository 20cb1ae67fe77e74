#include "live/settle_time.h"

#include <algorithm>

namespace ggx::live {

namespace {

/// Sources learned at most; others settle in kMinSettle.
constexpr std::size_t kMaxLearned = 64;
/// Parts of one frame followed at most (a DDP sender may use any offsets).
constexpr std::size_t kMaxParts = 1024;
/// Each frame forgets a little of the largest gap, so one late packet does
/// not slow a source for ever (half in about 35 frames); every frame's own
/// gaps keep it up.
constexpr double kGapKept = 0.98;

}  // namespace

double SettleTimes::arrived(const SettleKey& source, std::int64_t part, double now) {
  auto found = sources_.find(source);
  if (found == sources_.end()) {
    if (sources_.size() >= kMaxLearned) return kMinSettle;
    sources_.emplace(source, Source{{part}, now, 0});
    // Nothing is known of its pace yet: its first frame gets the longest
    // wait, so that a paced sender's first picture is whole too.
    return kMaxSettle;
  }
  Source& known = found->second;
  const double gap = now - known.last;
  // Parts mostly come in order, so the place to keep this one is mostly the
  // end; the vector keeps its room from frame to frame.
  auto place = std::lower_bound(known.parts.begin(), known.parts.end(), part);
  const bool seenInFrame = place != known.parts.end() && *place == part;
  if (seenInFrame || gap > kMaxSettle || known.parts.size() >= kMaxParts) {
    known.parts.clear();
    place = known.parts.end();
    known.largestGap *= kGapKept;
  } else if (gap > 0) {
    known.largestGap = std::max(known.largestGap, gap);
  }
  known.parts.insert(place, part);
  known.last = std::max(known.last, now);  // datagrams read from several sockets may cross
  return std::clamp(2 * known.largestGap, kMinSettle, kMaxSettle);
}

void SettleTimes::forget(double before) {
  std::erase_if(sources_, [before](const auto& entry) { return entry.second.last < before; });
}

}  // namespace ggx::live
