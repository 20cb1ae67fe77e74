// The command table: every "#" token is tested against one ordered list of
// rows, whole-token or first-characters matches, and the first match runs,
// given the text after the row's keyword. A row either runs an action or, for
// a plain setting, names the setting its rounded argument is stored in.
// A token that matches no row names a presentation mode and plays fileOperand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interp/run_state.h"

namespace ggx {

/// The argument of a numeric command: the number the text from the 1-based
/// `position` on begins with (0 when none), as a real number.
double numberArg(std::string_view command, std::size_t position);

/// numberArg rounded to the nearest integer, halves to even.
std::int32_t roundedArg(std::string_view command, std::size_t position);

/// Runs one upper-cased command token to completion.
void runCommand(Run& run, const std::string& command);

/// "#TIME": the elapsed time since start-up, then a key wait.
void reportTime(Run& run);

/// The nine-character seconds field of "#TIME" (wider from 100000 seconds on).
std::string elapsedField(double seconds);

}  // namespace ggx
