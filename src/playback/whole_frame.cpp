#include "playback/whole_frame.h"

#include "link/panel_port.h"
#include "playback/pacing.h"

namespace ggx {

MessageBuffer buildWholeFrame(const DisplayFrame& frame, int panelCount) {
  const int panels = effectivePanelCount(panelCount);
  MessageBuffer buffer;
  buffer.reserve(4 * (2 + 2 * kPanelBytes));
  if (panels >= 3) {
    appendFrameLoad(buffer, 3, frame.panel(3));
  } else {
    buffer.push_back(kMarker);
    buffer.push_back(cmd::kClear3);
  }
  appendFrameLoad(buffer, 1, frame.panel(1));
  if (panels >= 4) appendFrameLoad(buffer, 4, frame.panel(4));
  if (panels >= 2) appendFrameLoad(buffer, 2, frame.panel(2));
  return buffer;
}

void playWholeFrame(Stage& stage) {
  stage.port.write(buildWholeFrame(stage.frame, stage.settings.panelCount));
  paceWholeFrame(stage, stage.settings.fDelay);
}

}  // namespace ggx
