// Playing a sequence file: open it, skip to the frame section, assemble every
// frame into the DisplayFrame and hand it to the presentation mode the
// command names (whole frame, export, or an edge roll), drawing the preview
// after every field of the frame section while it is on.
#pragma once

#include <string>

#include "playback/stage.h"

namespace ggx {

/// Plays the file `fileOperand` in the mode `command` (upper-cased) names, to
/// the end of the file or to a mode that is not recognised. A file that cannot
/// be opened ends the program through the fatal path.
void playSequence(Stage& stage, const std::string& fileOperand, const std::string& command);

}  // namespace ggx
