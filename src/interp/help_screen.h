// The help screen shown when ggx is started without arguments, and the
// answers to the first words "--help", "-h" and "--version".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ggx {

/// The lines of the help screen, in order, without their line ends.
std::span<const std::string_view> helpScreenLines();

/// What ggx prints when `argument` is its only argument: the help screen
/// without its closing key prompt for "--help" and "-h", "ggx" and the
/// version for "--version", each line CR LF ended; nothing for any other
/// argument, which is a script's name.
std::optional<std::string> informationFor(std::string_view argument);

}  // namespace ggx
