// One run of ggx-board: set up the pseudo-terminal, the signals and the
// files, read the driver's bytes at the line's pace, and leave the final
// picture, snapshot and status behind.
#pragma once

#include "board_options.h"

namespace ggx::board {

/// Runs the board until a signal, --idle-exit or --exit-after ends it; the
/// exit status: 0, 1 when something could not be opened or written, 2 for a
/// bad snapshot name.
int runBoard(const BoardOptions& options);

}  // namespace ggx::board
