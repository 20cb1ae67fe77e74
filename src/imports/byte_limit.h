// How many bytes one conversion may write. A sequence line costs up to 16 KB
// for a frame, so a few kilobytes of input within the frame limit can still
// promise gigabytes of output and minutes of work; past the limit the
// conversion is refused, before it starts where its size is known at once,
// else at the write that would pass it, unless the user raises the limit
// (--max-bytes).
#pragma once

#include <cstdint>
#include <string>

namespace ggx::seq {

/// The limit when none is given: some 120000 frames of every pixel lit
/// (100 minutes at 50 ms), or a million frames of about 360 lit pixels each.
inline constexpr std::uint64_t kDefaultByteLimit = 2'000'000'000;

/// The most --max-bytes takes.
inline constexpr std::uint64_t kMostByteLimit = 1'000'000'000'000'000;

/// "(--max-bytes N raises it)", the end of every message of the byte limit.
inline std::string byteLimitHint() {
  return " (--max-bytes N raises it)";
}

/// Why a sequence of `bytes` bytes is refused ("the scrolling text takes
/// 8200000000 bytes, more than the limit of 4000000000 (--max-bytes N raises
/// it)"), empty within the limit. `what` names what takes them; `atLeast`:
/// the bytes are the least the sequence can take, not what it takes.
inline std::string byteLimitProblem(const std::string& what, std::uint64_t bytes,
                                    std::uint64_t limit, bool atLeast = false) {
  if (bytes <= limit) return {};
  return what + " takes " + (atLeast ? "at least " : "") + std::to_string(bytes) +
         " bytes, more than the limit of " + std::to_string(limit) + byteLimitHint();
}

}  // namespace ggx::seq
