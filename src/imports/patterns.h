// The sequence maker's built-in test patterns: pictures that make it easy to
// see whether frames reach the right panels, in the right order and in time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/display.h"

namespace ggx::seq {

struct PatternInfo {
  std::string_view name;
  std::string_view description;
  int defaultFrames;
};

/// Every built-in pattern, in the order the help lists them.
const std::vector<PatternInfo>& patterns();

/// How many frames makePattern makes: `frames`, or the pattern's default
/// count for 0 or less; nothing for an unknown name.
std::optional<int> patternFrameCount(std::string_view name, int frames);

/// Hands the frames of the named pattern (patternFrameCount of them) one at a
/// time to `onFrame`, which returns false to stop; false for an unknown name.
/// Holds one frame at a time, however many are asked for.
bool makePattern(std::string_view name, int frames,
                 const std::function<bool(const DisplayFrame&)>& onFrame);

/// The same frames gathered, or nothing for an unknown name.
std::optional<std::vector<DisplayFrame>> makePattern(std::string_view name, int frames);

/// Each panel's number in large digits, with marks in the panel's corners.
DisplayFrame panelNumbers();

}  // namespace ggx::seq
