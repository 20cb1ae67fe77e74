// Where tokens come from: the command-line arguments, or the script file the
// command line names; and the restart that "#RPT" and "#LOOP" use.
#pragma once

#include <string>

#include "interp/run_state.h"

namespace ggx {

/// The next token: argument argIndex (empty past the last one), or the next
/// field of the script. A script at its end is closed and ends the run.
std::string nextToken(Run& run);

/// Switches to the script named by fileOperand; a script that cannot be opened is fatal.
void switchToScript(Run& run);

/// Starts the tokens again from the first argument, or from the top of the
/// script (reopened by name).
void restartTokens(Run& run);

/// Closes the port and ends the run with status 0.
[[noreturn]] void endRun(Run& run);

}  // namespace ggx
