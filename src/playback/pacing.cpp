#include "playback/pacing.h"

#include "config/number_reader.h"

namespace ggx {

double msSincePacingMark(Stage& stage) {
  return (stage.console.clock().seconds() - stage.playback.pacingMark) * 1000.0;
}

void paceWholeFrame(Stage& stage, int delayMs) {
  const std::int32_t remaining = roundHalfEven(delayMs - msSincePacingMark(stage));
  if (remaining >= 1) {
    const std::int32_t pauses = roundHalfEven(remaining / 2.0);
    // n pauses of 2 ms in a row, slept to one deadline so sleep overshoot
    // does not add up pause after pause.
    stage.console.pauseMs(2.0 * pauses);
  }
  stage.playback.pacingMark = stage.console.clock().seconds();
}

bool paceStep(Stage& stage, int delayMs) {
  const std::int32_t wait = roundHalfEven(delayMs - msSincePacingMark(stage));
  const bool overran = wait < 1;
  if (!overran) stage.console.waitMs(wait);
  stage.playback.pacingMark = stage.console.clock().seconds();
  return overran;
}

}  // namespace ggx
