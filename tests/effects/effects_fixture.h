// A stage over fakes for the effects: a recording port, a console with a virtual
// clock, settings, the current frame and the shared playback state.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "link/protocol.h"
#include "playback/stage.h"
#include "services/console_services.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"

namespace ggx::testing {

/// A port that records each write as one chunk and lets a test look at the
/// rest of the world at the moment of every write and drain.
class ObservedPort final : public SerialPort {
 public:
  bool open(const PortTarget&) override { return true; }
  void write(std::span<const std::uint8_t> bytes) override {
    writes.emplace_back(bytes.begin(), bytes.end());
    if (onWrite) onWrite();
  }
  void drain() override {
    ++drains;
    if (onDrain) onDrain();
  }
  void close() override {}
  bool isOpen() const override { return true; }

  Bytes bytes() const {
    Bytes all;
    for (const auto& chunk : writes) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
  }

  std::vector<Bytes> writes;
  std::function<void()> onWrite;
  int drains = 0;
  std::function<void()> onDrain;
};

struct EffectsFixture {
  FakeClock clock;
  FakeConsole console{clock};
  ConsoleServices services{console, clock};
  ObservedPort port;
  Settings settings{"COM1:", 4, 0, 0, 0, 0};
  DisplayFrame frame;
  PlaybackState playback{clock.seconds(), false, {}};
  Stage stage{port, services, settings, frame, playback};
};

/// The FrameLoad message of one panel, escaped, as it goes on the wire.
inline Bytes frameLoad(int panel, const PanelBitmap& bitmap) {
  MessageBuffer buffer;
  appendFrameLoad(buffer, panel, bitmap);
  return buffer;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace ggx::testing
