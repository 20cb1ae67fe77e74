// Building sequence-file text in tests: pixel records to base64 frame data,
// frame lines, and whole files around them; and a stage wired to fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interp/console_services.h"
#include "link/display.h"
#include "playback/stage.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"

namespace ggx::testing {

struct Pixel {
  int y = 0;
  int x = 0;
};

/// Standard base64 with "=" fill.
inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned bits = 0;
    for (std::size_t k = 0; k < 3; ++k) bits = (bits << 8) | (k < n ? bytes[i + k] : 0u);
    for (std::size_t k = 0; k < 4; ++k) {
      text += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return text;
}

/// The frame data naming the pixels: one record (row, 0, column, 0) each.
inline std::string pixelData(const std::vector<Pixel>& pixels) {
  std::vector<std::uint8_t> bytes;
  for (const Pixel& p : pixels) {
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(p.y), 0, static_cast<std::uint8_t>(p.x), 0});
  }
  return base64(bytes);
}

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

/// The picture the pixels make.
inline DisplayFrame frameOf(const std::vector<Pixel>& pixels) {
  DisplayFrame frame;
  for (const Pixel& p : pixels) lightDisplayPixel(frame, p.y, p.x);
  return frame;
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
