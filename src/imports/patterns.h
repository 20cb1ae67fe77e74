// The sequence maker's built-in test patterns: pictures that make it easy to
// see whether frames reach the right panels, in the right order and in time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/drawing_area.h"
#include "link/display.h"

namespace ggx::seq {

struct PatternInfo {
  std::string_view name;
  std::string_view description;
  int defaultFrames;   ///< for the whole display
  bool acrossColumns;  ///< its default count goes with the columns drawn across
};

/// Every built-in pattern, in the order the help lists them.
const std::vector<PatternInfo>& patterns();

/// How many frames makePattern makes: `frames`, or the pattern's default
/// count for the area for 0 or less; nothing for an unknown name.
std::optional<int> patternFrameCount(std::string_view name, int frames,
                                     const DrawingArea& area = {});

/// Hands the frames of the named pattern (patternFrameCount of them) one at a
/// time to `onFrame`, which returns false to stop; false for an unknown name.
/// Holds one frame at a time, however many are asked for. The moving
/// patterns move within `area`; the rest of the display stays dark.
bool makePattern(std::string_view name, int frames,
                 const std::function<bool(const DisplayFrame&)>& onFrame,
                 const DrawingArea& area = {});

/// The same frames gathered, or nothing for an unknown name.
std::optional<std::vector<DisplayFrame>> makePattern(std::string_view name, int frames);

/// Each panel's number in large digits, with marks in the panel's corners.
DisplayFrame panelNumbers();

}  // namespace ggx::seq
