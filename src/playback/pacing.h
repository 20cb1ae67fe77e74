// The pacing mark, shared by every paced send (whole frames, roll steps,
// rotation steps): each send pauses only for what is left of its delay since
// the previous paced send finished, then takes a fresh timer reading. Time
// spent between sends (reading the next frame, a preview's key wait) counts
// towards the delay; a late send is not made up for.
#pragma once

#include "playback/stage.h"

namespace ggx {

/// Milliseconds since the pacing mark, as a real number.
double msSincePacingMark(Stage& stage);

/// Whole-frame pacing: remaining = delay - elapsed, rounded half to even; when
/// it is 1 or more, n = remaining / 2 (rounded the same way) pauses of 2 ms
/// that no key interrupts. Then the mark is set afresh.
void paceWholeFrame(Stage& stage, int delayMs);

/// Step pacing for rolls and rotation: wait = delay - elapsed, rounded half to
/// even; when it is 1 or more, waitMs(wait). Then the mark is set afresh.
/// Returns true when the step overran its delay (wait below 1: no pause).
bool paceStep(Stage& stage, int delayMs);

}  // namespace ggx
