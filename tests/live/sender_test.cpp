// The latest-wins sender: changed panels only, nothing while the driver's
// queue holds a frame, newer pictures replacing waiting ones.
#include <gtest/gtest.h>

#include "link/panel_port.h"
#include "link/protocol.h"
#include "live/channel_store.h"
#include "live/frame_sender.h"
#include "support/fake_port.h"

namespace ggx::live {
namespace {

DisplayFrame frameWith(int y, int x) {
  DisplayFrame frame;
  lightDisplayPixel(frame, y, x);
  return frame;
}

std::vector<std::uint8_t> commandBytes(const MessageBuffer& messages) {
  // The command byte follows every marker; FrameLoad payloads never hold 0x7E.
  std::vector<std::uint8_t> commands;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    if (messages[i] == kMarker) commands.push_back(messages[i + 1]);
  }
  return commands;
}

TEST(ChangedPanelMessages, AllPanelsFirstThenOnlyTheChangedOnes) {
  const DisplayFrame first = frameWith(0, 0);
  EXPECT_EQ(commandBytes(changedPanelMessages(first, nullptr, 4)),
            (std::vector<std::uint8_t>{0xA5, 0x8D, 0xC5, 0x95}));
  const DisplayFrame second = frameWith(20, 60);  // panel 1 goes dark, panel 4 lights
  EXPECT_EQ(commandBytes(changedPanelMessages(second, &first, 4)),
            (std::vector<std::uint8_t>{0x8D, 0xC5}));
  EXPECT_TRUE(changedPanelMessages(second, &second, 4).empty());
  // Panels beyond the panel count are never sent.
  EXPECT_EQ(commandBytes(changedPanelMessages(second, &first, 2)),
            (std::vector<std::uint8_t>{0x8D}));
  // The messages are ggx's own FrameLoads.
  MessageBuffer expected;
  appendFrameLoad(expected, 1, second.panel(1));
  EXPECT_EQ(changedPanelMessages(second, &first, 1), expected);
}

class SenderTest : public ::testing::Test {
 protected:
  testing::FakePort port;
  FrameSender sender{port, 4, 1000.0};
};

TEST_F(SenderTest, WritesAWholeFrameInOneWriteWhenTheLineIsFree) {
  sender.offer(frameWith(0, 0));
  EXPECT_FALSE(sender.service(10.0));
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0], changedPanelMessages(frameWith(0, 0), nullptr, 4));
  EXPECT_EQ(sender.framesSent(), 1u);
}

TEST_F(SenderTest, NewestPictureWinsWhileTheLineIsBusy) {
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  const double busyFor = static_cast<double>(port.writes[0].size()) / 1000.0;
  sender.offer(frameWith(1, 1));
  sender.offer(frameWith(2, 2));
  EXPECT_TRUE(sender.service(10.0 + busyFor / 2));
  EXPECT_EQ(port.writes.size(), 1u);
  sender.offer(frameWith(3, 3));
  EXPECT_FALSE(sender.service(10.0 + busyFor));
  ASSERT_EQ(port.writes.size(), 2u);
  const DisplayFrame firstSent = frameWith(0, 0);
  EXPECT_EQ(port.writes[1], changedPanelMessages(frameWith(3, 3), &firstSent, 4));
  EXPECT_EQ(sender.framesSent(), 2u);
  EXPECT_EQ(sender.framesDropped(), 2u);
}

TEST_F(SenderTest, SaysWhenTheLineWillBeFree) {
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  const double busyFor = static_cast<double>(port.writes[0].size()) / 1000.0;
  EXPECT_NEAR(sender.secondsUntilFree(10.0), busyFor, 1e-9);
  EXPECT_NEAR(sender.secondsUntilFree(10.0 + busyFor / 4), busyFor * 3 / 4, 1e-9);
  port.queued = 500;  // the driver knows of more than the line's speed accounts for
  EXPECT_NEAR(sender.secondsUntilFree(10.0 + busyFor), 0.5, 1e-9);
}

TEST_F(SenderTest, WaitsForTheDriversOwnQueue) {
  sender.offer(frameWith(0, 0));
  port.queued = 5;  // bytes of an earlier writer, or a slower line than the model's
  EXPECT_TRUE(sender.service(10.0));
  EXPECT_TRUE(port.writes.empty());
  port.queued = 0;
  EXPECT_FALSE(sender.service(10.0));
  EXPECT_EQ(port.writes.size(), 1u);
}

TEST_F(SenderTest, AnUnchangedPictureSendsNothing) {
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  sender.offer(frameWith(0, 0));
  EXPECT_FALSE(sender.service(100.0));
  EXPECT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(sender.framesDropped(), 0u);
}

TEST_F(SenderTest, ALostPortIsToldOnceRetriedAtAPaceAndGetsTheWholePictureBack) {
  std::vector<std::string> log;
  sender.reopenOnFailure("/dev/ttyUSB0:", [&log](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(port.open({}));
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  ASSERT_EQ(port.writes.size(), 1u);

  port.writeError = "Input/output error";
  sender.offer(frameWith(20, 60));
  EXPECT_TRUE(sender.service(20.0));
  EXPECT_EQ(sender.framesSent(), 1u);  // the failed write counts nowhere
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(sender.portLost(), "Input/output error");

  // Attempts no more often than ggx's own start-up retry, the reason given once.
  port.opensAllowed = [](const PortTarget&) { return false; };
  port.failure = {PortProblem::noSuchDevice, "/dev/ttyUSB0", "No such file or directory", {}};
  const std::size_t opensBefore = port.opens.size();
  for (int step = 0; step < 100; ++step) sender.service(20.0 + step * 0.01);
  EXPECT_EQ(port.opens.size() - opensBefore, 3u);  // at 20.25, 20.5 and 20.75
  EXPECT_NEAR(sender.secondsUntilFree(21.0), 0.0, kRetryPauseSeconds);

  // Back again: the newest picture goes out in full, not only what changed.
  port.writeError.clear();
  port.opensAllowed = [](const PortTarget&) { return true; };
  sender.offer(frameWith(0, 0));
  sender.service(22.0);
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[1], changedPanelMessages(frameWith(0, 0), nullptr, 4));
  EXPECT_EQ(sender.framesSent(), 2u);
  EXPECT_EQ(sender.portLost(), "");
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "port \"/dev/ttyUSB0:\" lost (Input/output error): still receiving, trying the "
                "port again",
                "port \"/dev/ttyUSB0:\" does not open yet: No such file or directory",
                "port \"/dev/ttyUSB0:\" open again: the picture sent in full"}));
}

TEST(ChannelStore, UniversesFollowOneAnotherAtTheUniverseSize) {
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;  // 9216 channels: 19 universes of 510
  ChannelStore store(mapping, {5, 0});
  const auto universes = store.mappedUniverses();
  ASSERT_EQ(universes.size(), 19u);
  EXPECT_EQ(universes.front(), 5);
  EXPECT_EQ(universes.back(), 23);
  EXPECT_FALSE(store.mapsUniverse(4));
  EXPECT_FALSE(store.mapsUniverse(24));
  // Pixel 170 (the first of the second universe) is row 1, column 74.
  std::vector<std::uint8_t> slots(512, 0);
  slots[0] = 255;
  slots[510] = 255;  // past the universe size: not used
  EXPECT_TRUE(store.storeUniverse(6, slots));
  EXPECT_EQ(store.picture(), frameWith(1, 74));
  EXPECT_FALSE(store.storeUniverse(99, slots));
}

TEST(ChannelStore, SingleColourUniversesHold512AndTheStartChannelIsHonoured) {
  MatrixMapping mapping;
  mapping.startChannel = 600;
  ChannelStore store(mapping, {1, 0});
  EXPECT_FALSE(store.mapsUniverse(1));  // channels 1-512 lie before the model
  EXPECT_TRUE(store.mapsUniverse(2));
  std::vector<std::uint8_t> slots(512, 0);
  slots[600 - 512 - 1] = 200;
  store.storeUniverse(2, slots);
  EXPECT_EQ(store.picture(), frameWith(0, 0));
}

TEST(ChannelStore, HoldsTheModelsChannelsOnlyWhereverItStarts) {
  MatrixMapping mapping;
  mapping.startChannel = 1'000'000'000;
  ChannelStore store(mapping, {1, 0});
  const std::vector<std::uint8_t> lit{0, 255};
  EXPECT_TRUE(
      store.storeAt(1'000'000'000 - 2, lit));  // channel 999999999 (before it), then its first
  EXPECT_EQ(store.picture(), frameWith(0, 0));
  EXPECT_FALSE(store.storeAt(1'000'000'000 - 1 + 96 * 32, lit));  // just past its end
}

TEST(ChannelStore, DdpOffsetsCountFromChannelOne) {
  MatrixMapping mapping;
  ChannelStore store(mapping, {});
  const std::vector<std::uint8_t> lit{255};
  EXPECT_TRUE(store.storeAt(96 + 2, lit));
  EXPECT_EQ(store.picture(), frameWith(1, 2));
  EXPECT_FALSE(store.storeAt(96 * 32, lit));
  EXPECT_FALSE(store.storeAt(0xFFFFFFFFu, lit));
}

}  // namespace
}  // namespace ggx::live
