// Playing a sequence file: open it, skip to the frame section, assemble every
// frame into the DisplayFrame and hand it to the presentation mode the
// command names (whole frame, export, or an edge roll), drawing the preview
// after every field of the frame section while it is on.
#pragma once

#include <string>

#include "playback/file_look.h"
#include "playback/stage.h"
#include "services/field_reader.h"

namespace ggx {

/// Plays the file `fileOperand` in the mode `command` (upper-cased) names, to
/// the end of the file or to a mode that is not recognised. A file that cannot
/// be opened ends the program through the fatal path.
void playSequence(Stage& stage, const std::string& fileOperand, const std::string& command);

/// What playSequence does between opening the file and closing it: plays the
/// frame section of `fields` in the mode `command` names. The export file, if
/// one was opened, is left for closeExport. False when the fields hold no
/// frame section; `look`, when given, has then seen every field.
bool playSequenceFields(Stage& stage, FieldReader& fields, const std::string& command,
                        FileLook* look = nullptr);

}  // namespace ggx
