// ggx-live's loop on a virtual clock, with a port that can stop taking bytes
// or hang up: the loop never waits on the port, keeps reading datagrams,
// shows the port's state where the status page reads it, ends on a stop
// signal at once, refreshes an idle line, and sleeps while nothing happens.
#include "live/live_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "live/frame_sender.h"
#include "live/packet_builders.h"
#include "mapping/matrix_mapping.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/timed_network.h"
#include "support/temp_dir.h"

namespace ggx::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kDdpPort = 4048;

DisplayFrame frameWith(int y, int x) {
  DisplayFrame frame;
  lightDisplayPixel(frame, y, x);
  return frame;
}

/// One DDP datagram that lights the pixel at `y`, `x` alone.
Bytes pictureDatagram(int y, int x) {
  const MatrixMapping mapping;
  Bytes channels(static_cast<std::size_t>(lastMappedChannel(mapping)), 0);
  channels[static_cast<std::size_t>(channelIndex(mapping, y, x))] = 255;
  return buildDdp(0, channels, true);
}

class FakeStatusPage final : public StatusPage {
 public:
  std::string url() const override { return "http://127.0.0.1:8080/"; }
};

class LiveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("pixbox.dat", "COM3:\n4\n");
    ASSERT_TRUE(port.open({3, ""}));
  }

  /// Runs ggx-live with `args` (DDP only, with a status page) until the stop.
  int run(std::vector<std::string> args) {
    args.insert(args.end(), {"--protocols", "ddp", "--http", "8080"});
    LiveServices services{port, network, clock, out, err};
    services.startStatusPage = [this](const std::string&, std::uint16_t, const StatusBoard& shown,
                                      std::string&) {
      board = &shown;
      return std::make_unique<FakeStatusPage>();
    };
    return runLive(args, services);
  }

  /// The port's state as the status page has it at `time`.
  void notePortStateAt(double time) {
    network.at(time, [this] { states.push_back(board->status().portState); });
  }

  testing::ScopedWorkDir dir;
  testing::FakeClock clock;
  testing::TimedNetwork network{clock};
  testing::FakePort port;
  std::ostringstream out;
  std::ostringstream err;
  const StatusBoard* board = nullptr;
  std::vector<PortState> states;
  const double start = clock.seconds();
};

TEST_F(LiveRunTest, ABoardThatStopsReadingStallsNothingAndGetsTheNewestPictureWhenItReadsAgain) {
  network.datagramAt(start + 0.1, kDdpPort, pictureDatagram(0, 0));
  network.at(start + 1.0, [this] { port.takes = 0; });
  network.datagramAt(start + 1.1, kDdpPort, pictureDatagram(1, 1));
  network.datagramAt(start + 2.0, kDdpPort, pictureDatagram(2, 2));
  notePortStateAt(start + 2.9);
  network.datagramAt(start + 3.5, kDdpPort, pictureDatagram(3, 3));
  notePortStateAt(start + 4.0);
  network.at(start + 4.5, [this] { port.takes = testing::FakePort::kTakesAll; });
  notePortStateAt(start + 5.5);
  network.stopAt(start + 6.0);
  EXPECT_EQ(run({}), 0) << err.str();

  // Every datagram was read while the port took nothing.
  EXPECT_NE(out.str().find("stopped: 4 frames in, 2 sent, 2 dropped"), std::string::npos)
      << out.str();
  EXPECT_EQ(states, (std::vector<PortState>{PortState::Open, PortState::Stalled,
                                            PortState::Open}));
  EXPECT_NE(out.str().find("port \"COM3:\" stalled: it has taken nothing for 2 s"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("port \"COM3:\" takes bytes again"), std::string::npos) << out.str();
  // What followed the first picture is the newest, in full: none of the
  // pictures the board missed.
  const DisplayFrame first = frameWith(0, 0);
  const MessageBuffer newest = changedPanelMessages(frameWith(3, 3), nullptr, 4);
  ASSERT_GE(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[0], changedPanelMessages(first, nullptr, 4));
  EXPECT_EQ(port.writes[1], newest);
}

TEST_F(LiveRunTest, AStopSignalEndsItAtOnceWhileThePortIsStalled) {
  network.datagramAt(start + 0.1, kDdpPort, pictureDatagram(0, 0));
  network.at(start + 0.5, [this] { port.takes = 0; });
  network.datagramAt(start + 0.6, kDdpPort, pictureDatagram(1, 1));
  network.stopAt(start + 5.0);
  EXPECT_EQ(run({}), 0) << err.str();
  EXPECT_LT(clock.seconds() - (start + 5.0), 1.0);
  EXPECT_NE(out.str().find("stalled"), std::string::npos) << out.str();
  EXPECT_EQ(port.discards, 1) << "closing the port must not wait for what it never took";
}

TEST_F(LiveRunTest, AnIdleLoopWakesOnlyForTheRefreshWhichResendsTheLook) {
  // Before the loop's first wake, the page already names the port.
  std::string portShown;
  network.at(start + 0.05, [&] { portShown = board->status().portName; });
  network.datagramAt(start + 0.1, kDdpPort, pictureDatagram(0, 0));
  network.stopAt(start + 10.0);
  EXPECT_EQ(run({}), 0) << err.str();
  // A look held for 10 s: the picture, then again in full about once a second.
  const MessageBuffer whole = changedPanelMessages(frameWith(0, 0), nullptr, 4);
  EXPECT_GE(port.writes.size(), 9u);
  for (const auto& write : port.writes) EXPECT_EQ(write, whole);
  // No more than a couple of wake-ups a second from time alone.
  EXPECT_LE(network.timerWakes, 25) << "waits: " << network.waits.size();
  EXPECT_EQ(portShown, "COM3:");
}

TEST_F(LiveRunTest, WithoutARefreshAnIdleLoopStillSleepsAndAHangUpIsLostWithinASecond) {
  network.datagramAt(start + 0.1, kDdpPort, pictureDatagram(0, 0));
  network.at(start + 8.0, [this] {
    port.hangUp = true;
    port.opensAllowed = [](const PortTarget&) { return false; };
  });
  notePortStateAt(start + 7.9);
  notePortStateAt(start + 9.0);
  network.stopAt(start + 10.0);
  EXPECT_EQ(run({"--refresh", "0"}), 0) << err.str();
  EXPECT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(states, (std::vector<PortState>{PortState::Open, PortState::Lost}));
  EXPECT_NE(out.str().find("port \"COM3:\" lost (the device hung up)"), std::string::npos)
      << out.str();
  // Asleep but for the source's expiry, then trying the lost port four times a second.
  EXPECT_LE(network.timerWakes, 25) << "waits: " << network.waits.size();
}

}  // namespace
}  // namespace ggx::live
