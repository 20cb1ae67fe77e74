// A show moved to another frame length in time rather than relabelled: each
// output frame shows the input frame that is on at its start, so the show
// lasts as long as before (as long as its music) whatever the frame length.
// A 25 ms show at 75 ms takes every third frame; a 50 ms show at 25 ms shows
// every frame twice.
#pragma once

#include <cstdint>

namespace ggx::seq {

/// Output frames of `outMs` that cover a show of `frames` frames of
/// `stepMs`: its length divided by `outMs`, rounded up so the show's last
/// moment is still shown. Both lengths are at least 1 ms.
inline std::uint64_t resampledFrameCount(std::uint64_t frames, int stepMs, int outMs) {
  const std::uint64_t length = frames * static_cast<std::uint64_t>(stepMs);
  const auto out = static_cast<std::uint64_t>(outMs);
  return (length + out - 1) / out;
}

/// How many output frames take input frame `index`: those whose start time
/// falls within its step (0 when the output passes over it).
inline std::uint64_t resampledRepeats(std::uint64_t index, int stepMs, int outMs) {
  const auto step = static_cast<std::uint64_t>(stepMs);
  const auto out = static_cast<std::uint64_t>(outMs);
  // Output frames that start before a moment t: ceil(t / out).
  const auto startedBefore = [out](std::uint64_t t) { return (t + out - 1) / out; };
  return startedBefore((index + 1) * step) - startedBefore(index * step);
}

}  // namespace ggx::seq
