// The receiving path on datagrams handed in by hand: when a picture is
// complete for each protocol, and what a poll is answered with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "live/artnet_packet.h"
#include "live/live_receiver.h"
#include "live/packet_builders.h"

namespace ggx::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ReceiverTest : public ::testing::Test {
 protected:
  std::optional<DisplayFrame> receive(LiveReceiver& receiver, std::uint16_t port,
                                      const Bytes& bytes, double now = 10.0) {
    ReceivedDatagram datagram;
    datagram.localPort = port;
    datagram.sender = {10, 0, 0, 5};
    datagram.senderPort = 6454;
    datagram.bytes = bytes;
    return receiver.receive(
        datagram, now, [this](Reply reply) { replies.push_back(reply); },
        [this](std::string line) { logs.push_back(line); });
  }

  LiveReceiver makeReceiver() {
    return LiveReceiver(options, [](const Ipv4Address&) { return Ipv4Address{10, 0, 0, 2}; });
  }

  LiveOptions options;
  std::vector<Reply> replies;
  std::vector<std::string> logs;
};

TEST_F(ReceiverTest, AUniverseFrameIsCompleteWithItsLastUniverseOrWhenOneComesRound) {
  auto receiver = makeReceiver();  // single colour: universes 1 to 6
  const Bytes slots(512, 255);
  for (int universe = 1; universe <= 5; ++universe) {
    E131Fields fields;
    fields.universe = static_cast<std::uint16_t>(universe);
    EXPECT_FALSE(receive(receiver, 5568, buildE131(fields, slots))) << universe;
  }
  E131Fields last;
  last.universe = 6;
  EXPECT_TRUE(receive(receiver, 5568, buildE131(last, slots)));
  // A sender that sends only universe 2 completes a frame each time it comes round.
  EXPECT_FALSE(receive(receiver, 6454, buildArtDmx(2, slots)));
  EXPECT_TRUE(receive(receiver, 6454, buildArtDmx(2, slots)));
  EXPECT_EQ(receiver.framesIn(), 2u);
  EXPECT_EQ(logs.front(), "E1.31 source \"test source\" appeared on universe 1");
}

TEST_F(ReceiverTest, DdpWithoutPushIsShownAsItArrivesAndWithPushOnlyWhenPushed) {
  auto receiver = makeReceiver();
  const Bytes data(100, 255);
  EXPECT_TRUE(receive(receiver, 4048, buildDdp(0, data, false)));
  EXPECT_TRUE(receive(receiver, 4048, buildDdp(100, data, true)));
  EXPECT_FALSE(receive(receiver, 4048, buildDdp(0, data, false, true), 11.0));
  EXPECT_TRUE(receive(receiver, 4048, buildDdp(100, data, true), 11.0));
  // A sender that stops pushing is shown as its data arrives once the last push is 2.5 s old.
  EXPECT_TRUE(receive(receiver, 4048, buildDdp(0, data, false), 14.0));
}

TEST_F(ReceiverTest, PreviewTerminatedAndUnmappedE131LightNothing) {
  auto receiver = makeReceiver();
  E131Fields fields;
  fields.universe = 6;
  fields.options = 0x80;
  EXPECT_FALSE(receive(receiver, 5568, buildE131(fields, Bytes(512, 255))));
  fields.options = 0;
  fields.universe = 7;
  EXPECT_FALSE(receive(receiver, 5568, buildE131(fields, Bytes(512, 255))));
  EXPECT_EQ(receiver.drops().of(DropReason::Preview), 1u);
  EXPECT_EQ(receiver.drops().of(DropReason::Unmapped), 1u);
  EXPECT_EQ(receiver.framesIn(), 0u);
}

TEST_F(ReceiverTest, APollIsAnsweredWithTheMappedUniversesAtTheArtNetPortAndTheSendersPort) {
  options.mapping.channelsPerPixel = 3;  // universes 1 to 19: five replies
  auto receiver = makeReceiver();
  ReceivedDatagram poll;
  poll.localPort = 6454;
  poll.sender = {10, 0, 0, 5};
  poll.senderPort = 50000;
  poll.bytes = buildArtPoll();
  receiver.receive(
      poll, 1.0, [this](Reply reply) { replies.push_back(reply); }, [](std::string) {});
  ASSERT_EQ(replies.size(), 10u);  // each to 6454 and to the poller's own port
  EXPECT_EQ(replies[0].port, kArtNetPort);
  EXPECT_EQ(replies[1].port, 50000);
  EXPECT_EQ(replies[0].address, (Ipv4Address{10, 0, 0, 5}));
  const Bytes& first = replies[0].bytes;
  EXPECT_EQ(Bytes(first.begin() + 10, first.begin() + 14), (Bytes{10, 0, 0, 2}));
  EXPECT_EQ(first[173], 4);             // universes 1 to 4
  EXPECT_EQ(replies[6].bytes[173], 3);  // 13 to 15: universe 16 is on the next sub-net
  EXPECT_EQ(replies[8].bytes[211], 5);  // bind index of the fifth reply
}

}  // namespace
}  // namespace ggx::live
