// How many frames one conversion may make. A few bytes of compressed input
// can promise hundreds of millions of frames, hours of work and gigabytes of
// output; past the limit a conversion is refused before it starts, unless
// the user raises the limit (--max-frames).
#pragma once

#include <cstdint>
#include <string>

namespace ggx::seq {

/// The limit when none is given: also the most frames --frames asks for.
inline constexpr std::uint64_t kDefaultFrameLimit = 1'000'000;

/// Why `frames` frames are refused ("the file holds 200000000 frames, more
/// than the limit of 1000000 (--max-frames N raises it)"), empty within the limit.
/// `what` names what holds them ("the file", "the scrolling text").
inline std::string frameLimitProblem(const std::string& what, std::uint64_t frames,
                                     std::uint64_t limit) {
  if (frames <= limit) return {};
  return what + " holds " + std::to_string(frames) + " frames, more than the limit of " +
         std::to_string(limit) + " (--max-frames N raises it)";
}

}  // namespace ggx::seq
