// Edge-transmission rolls ("#RL", "#RR", "#RD", "#RU"): each frame sends every
// panel one roll message carrying the single pixel line of the frame on the
// panel's entering edge; the board moves the panel's picture one line and
// takes the payload as the freed line. Paced by H_delay or V_delay.
#pragma once

#include "link/protocol.h"
#include "playback/stage.h"

namespace ggx {

enum class RollDirection { Left, Right, Down, Up };

/// The four roll messages of one step, panels 1 to 4: for left and right the
/// panel's column 47 or 0 (rows 0-7 then 8-15, the top row of each half in
/// bit 7), for down and up its row 0 or 15 (the row's six bitmap bytes, last
/// byte first); payloads escaped, no line end.
MessageBuffer buildRollStep(RollDirection direction, const DisplayFrame& frame);

/// Sends one roll step of the current frame in one write and paces it by
/// H_delay (left, right) or V_delay (down, up); an overrun prints "!" except
/// when rolling down.
void playRollStep(Stage& stage, RollDirection direction);

}  // namespace ggx
