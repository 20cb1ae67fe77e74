// The sequence maker's built-in test patterns: pictures that make it easy to
// see whether frames reach the right panels, in the right order and in time.
#pragma once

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

/// The frames of the named pattern (`frames` of them; 0 or less gives the
/// pattern's default count), or nothing for an unknown name.
std::optional<std::vector<DisplayFrame>> makePattern(std::string_view name, int frames);

/// Each panel's number in large digits, with marks in the panel's corners.
DisplayFrame panelNumbers();

}  // namespace ggx::seq
