// Whole-frame playback ("#FRM"): every frame goes to the panels complete, as
// FrameLoad messages in one write, panel 3 first; the panel count decides
// which panels take part. Then the frame is paced by F_delay.
#pragma once

#include "link/protocol.h"
#include "playback/stage.h"

namespace ggx {

/// The messages of one whole frame for a panel count (0 or less acts as 1,
/// above 4 as 4): panel 3 (or, below three panels, its Clear without line
/// end), panel 1, then panel 4 from four panels and panel 2 from two.
MessageBuffer buildWholeFrame(const DisplayFrame& frame, int panelCount);

/// Sends the current frame in one write and paces it by F_delay.
void playWholeFrame(Stage& stage);

}  // namespace ggx
