// Frame export ("#W" followed by two characters): the frames of a sequence go
// to a file instead of the panels, one 512-byte record per frame holding the
// FrameLoad messages of panels 3, 1, 4 and 2 unescaped, then 120 zero bytes.
#pragma once

#include <string>
#include <string_view>

#include "link/protocol.h"
#include "playback/stage.h"

namespace ggx {

/// The export record of a frame, always all four panels.
MessageBuffer buildExportRecord(const DisplayFrame& frame);

/// Appends the current frame's record to the export file. The first frame of
/// a playback opens the file, named by the first two characters of `name` (the
/// text after "#W") and ".dat" in the current directory, created new after deleting a regular file
/// of that name. A name that would reach outside the current directory, a
/// folder or link of that name, the sequence being played or the script
/// being run under that name, a file that cannot be created, or a failed
/// write ends the program through the fatal path; a failed write leaves
/// whole records only.
void exportFrame(Stage& stage, std::string_view name);

/// Writes the records still held and closes the export file if it is open;
/// a failure ends the program through the fatal path.
void closeExport(Stage& stage);

}  // namespace ggx
