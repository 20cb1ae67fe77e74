// The help screen shown when ggx is started without arguments.
#pragma once

#include <span>
#include <string_view>

namespace ggx {

/// The lines of the help screen, in order, without their line ends.
std::span<const std::string_view> helpScreenLines();

}  // namespace ggx
