// Building sequence-file text in tests: frame lines and whole files around
// them; and a stage wired to fakes.
#pragma once

#include <string>
#include <vector>

#include "link/display.h"
#include "playback/stage.h"
#include "services/console_services.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "support/frame_text.h"

namespace ggx::testing {

/// A frame line around the data.
inline std::string frameLine(const std::string& data) {
  return "    <Frame length=\"50\">" + data + "</Frame>";
}

/// A sequence file: a header, the frame lines, and the closing lines (so the
/// last frame line is not the file's last line).
inline std::string sequenceText(const std::vector<std::string>& frameLines) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Program>\r\n  <Frames>\r\n";
  for (const std::string& line : frameLines) text += line + "\r\n";
  return text + "  </Frames>\r\n</Program>\r\n";
}

/// A stage over fakes: virtual clock, captured console, recording port.
struct FakeStage {
  FakeClock clock;
  FakeConsole console{clock};
  ConsoleServices services{console, clock};
  FakePort port;
  Settings settings;
  DisplayFrame frame;
  PlaybackState playback{clock.seconds(), false, {}};
  Stage stage{port, services, settings, frame, playback};
};

}  // namespace ggx::testing
