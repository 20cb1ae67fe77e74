// The three packet parsers: what each accepts, what it reads out, and every
// malformed datagram dropped under its reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "live/artnet_packet.h"
#include "live/ddp_packet.h"
#include "live/e131_packet.h"
#include "live/packet_builders.h"

namespace ggx::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSlots{10, 20, 30, 0x7E, 255};

struct BadCase {
  std::string name;
  std::function<void(Bytes&)> damage;
  DropReason reason;
};

void expectDropped(const std::vector<BadCase>& cases, const Bytes& good,
                   const std::function<std::optional<DropReason>(const Bytes&)>& parse) {
  for (const auto& bad : cases) {
    Bytes datagram = good;
    bad.damage(datagram);
    const auto reason = parse(datagram);
    ASSERT_TRUE(reason.has_value()) << bad.name << ": accepted";
    EXPECT_EQ(*reason, bad.reason) << bad.name << ": dropped as " << dropReasonName(*reason);
  }
}

std::optional<DropReason> e131Drop(const Bytes& datagram) {
  const auto parsed = parseE131(datagram);
  if (const auto* reason = std::get_if<DropReason>(&parsed)) return *reason;
  return std::nullopt;
}

TEST(E131Packet, ReadsEveryFieldOfADataPacket) {
  E131Fields fields;
  fields.sourceName = "desk";
  fields.priority = 150;
  fields.sequence = 42;
  fields.universe = 0x1234;
  fields.syncAddress = 7000;
  const Bytes datagram = buildE131(fields, kSlots);
  const auto parsed = parseE131(datagram);
  ASSERT_TRUE(std::holds_alternative<E131Data>(parsed));
  const auto& data = std::get<E131Data>(parsed);
  EXPECT_EQ(data.cid, fields.cid);
  EXPECT_EQ(data.sourceName, "desk");
  EXPECT_EQ(data.priority, 150);
  EXPECT_EQ(data.sequence, 42);
  EXPECT_EQ(data.universe, 0x1234);
  EXPECT_EQ(data.syncAddress, 7000);
  EXPECT_FALSE(data.preview);
  EXPECT_FALSE(data.streamTerminated);
  EXPECT_EQ(Bytes(data.slots.begin(), data.slots.end()), kSlots);
}

TEST(E131Packet, ReadsTheOptionBits) {
  E131Fields fields;
  fields.options = 0x40;
  auto parsed = parseE131(buildE131(fields, kSlots));
  ASSERT_TRUE(std::holds_alternative<E131Data>(parsed));
  EXPECT_TRUE(std::get<E131Data>(parsed).streamTerminated);
  fields.options = 0x80;
  parsed = parseE131(buildE131(fields, kSlots));
  ASSERT_TRUE(std::holds_alternative<E131Data>(parsed));
  EXPECT_TRUE(std::get<E131Data>(parsed).preview);
  fields.options = 0x20;
  parsed = parseE131(buildE131(fields, kSlots));
  ASSERT_TRUE(std::holds_alternative<E131Data>(parsed));
  EXPECT_TRUE(std::get<E131Data>(parsed).forceSynchronization);
}

TEST(E131Packet, DropsEveryMalformedPacketUnderItsReason) {
  const Bytes good = buildE131({}, kSlots);
  expectDropped(
      {
          {"empty", [](Bytes& b) { b.clear(); }, DropReason::Short},
          {"cut inside the header", [](Bytes& b) { b.resize(125); }, DropReason::Short},
          {"cut inside the slots", [](Bytes& b) { b.resize(b.size() - 1); }, DropReason::Short},
          {"preamble size", [](Bytes& b) { b[1] = 0x11; }, DropReason::Malformed},
          {"postamble size", [](Bytes& b) { b[3] = 0x01; }, DropReason::Malformed},
          {"packet identifier", [](Bytes& b) { b[4] = 'X'; }, DropReason::Malformed},
          {"synchronisation packet", [](Bytes& b) { b[21] = 0x08; }, DropReason::OtherType},
          {"unknown root vector", [](Bytes& b) { b[21] = 0x05; }, DropReason::Malformed},
          {"framing vector", [](Bytes& b) { b[43] = 0x01; }, DropReason::Malformed},
          {"root flags", [](Bytes& b) { b[16] = 0x00; }, DropReason::Short},
          {"root length 0",
           [](Bytes& b) {
             b[16] = 0x70;
             b[17] = 0;
           },
           DropReason::Malformed},
          {"framing length short of the DMP layer", [](Bytes& b) { b[39] = 80; },
           DropReason::Malformed},
          {"sync address 64000",
           [](Bytes& b) {
             b[109] = 0xFA;
             b[110] = 0x00;
           },
           DropReason::Malformed},
          {"framing length past the end", [](Bytes& b) { b[39] = 0xFF; }, DropReason::Short},
          {"DMP vector", [](Bytes& b) { b[117] = 0x01; }, DropReason::Malformed},
          {"address type", [](Bytes& b) { b[118] = 0xA0; }, DropReason::Malformed},
          {"first address", [](Bytes& b) { b[120] = 0x01; }, DropReason::Malformed},
          {"address increment", [](Bytes& b) { b[122] = 0x02; }, DropReason::Malformed},
          {"no start code",
           [](Bytes& b) {
             b[123] = 0;
             b[124] = 0;
           },
           DropReason::Malformed},
          {"more than 513 values",
           [](Bytes& b) {
             b[123] = 0x02;
             b[124] = 0x02;
           },
           DropReason::Malformed},
          {"more values than the DMP layer holds",
           [](Bytes& b) { b[124] = static_cast<std::uint8_t>(b[124] + 1); }, DropReason::Malformed},
          {"universe 0",
           [](Bytes& b) {
             b[113] = 0;
             b[114] = 0;
           },
           DropReason::Malformed},
          {"universe 64000",
           [](Bytes& b) {
             b[113] = 0xFA;
             b[114] = 0x00;
           },
           DropReason::Malformed},
          {"priority 201", [](Bytes& b) { b[108] = 201; }, DropReason::Malformed},
          {"text start code", [](Bytes& b) { b[125] = 0x17; }, DropReason::OtherType},
          {"RDM start code", [](Bytes& b) { b[125] = 0xCC; }, DropReason::OtherType},
      },
      good, e131Drop);
}

TEST(E131Packet, ReadsASynchronisationPacket) {
  const SourceId cid{9, 8, 7};
  const auto parsed = parseE131(buildE131Sync(cid, 300, 17));
  ASSERT_TRUE(std::holds_alternative<E131Sync>(parsed));
  const auto& sync = std::get<E131Sync>(parsed);
  EXPECT_EQ(sync.cid, cid);
  EXPECT_EQ(sync.syncAddress, 300);
  EXPECT_EQ(sync.sequence, 17);
  expectDropped(
      {
          {"cut short", [](Bytes& b) { b.resize(48); }, DropReason::Short},
          {"root length 0",
           [](Bytes& b) {
             b[16] = 0x70;
             b[17] = 0;
           },
           DropReason::Malformed},
          {"framing length inside its fields", [](Bytes& b) { b[39] = 10; }, DropReason::Malformed},
          {"address 0",
           [](Bytes& b) {
             b[45] = 0;
             b[46] = 0;
           },
           DropReason::Malformed},
          {"discovery", [](Bytes& b) { b[43] = 0x02; }, DropReason::OtherType},
      },
      buildE131Sync(cid, 300, 17), e131Drop);
}

TEST(E131Packet, AFullUniverseAndAnEmptyOneAreData) {
  const Bytes full(512, 1);
  const auto parsed = parseE131(buildE131({}, full));
  ASSERT_TRUE(std::holds_alternative<E131Data>(parsed));
  EXPECT_EQ(std::get<E131Data>(parsed).slots.size(), 512u);
  const auto empty = parseE131(buildE131({}, {}));
  ASSERT_TRUE(std::holds_alternative<E131Data>(empty));
  EXPECT_TRUE(std::get<E131Data>(empty).slots.empty());
}

TEST(E131Packet, ATerminatingPacketCountsWhateverItsStartCode) {
  E131Fields fields;
  fields.options = 0x40;
  fields.startCode = 0xDD;
  EXPECT_FALSE(e131Drop(buildE131(fields, kSlots)).has_value());
}

TEST(E131Sequence, StaleAndDuplicatePacketsAreOutOfSequence) {
  struct Case {
    int last;
    int next;
    bool outOfSequence;
  };
  for (const Case c : std::vector<Case>{
           {10, 11, false},   // the next one
           {10, 10, true},    // a duplicate
           {10, 9, true},     // one behind
           {10, 247, true},   // 19 behind, across the wrap
           {10, 246, false},  // 20 behind: the source has restarted
           {255, 0, false},   // the wrap itself
           {0, 255, true},
           {10, 137, false},  // far ahead is accepted
       }) {
    EXPECT_EQ(isOutOfSequence(static_cast<std::uint8_t>(c.last), static_cast<std::uint8_t>(c.next)),
              c.outOfSequence)
        << c.last << " then " << c.next;
  }
}

TEST(E131Multicast, GroupCarriesTheUniverseInItsLastTwoBytes) {
  EXPECT_EQ(e131MulticastGroup(1), (std::array<std::uint8_t, 4>{239, 255, 0, 1}));
  EXPECT_EQ(e131MulticastGroup(0x1234), (std::array<std::uint8_t, 4>{239, 255, 0x12, 0x34}));
}

TEST(ArtNetPacket, ReadsTheFifteenBitPortAddressAndTheSlots) {
  const std::uint16_t addresses[] = {0x0000, 0x0001, 0x0123, 0x7FFF};
  for (const std::uint16_t address : addresses) {
    const Bytes datagram = buildArtDmx(address, kSlots, 7);
    const auto parsed = parseArtNet(datagram);
    ASSERT_TRUE(std::holds_alternative<ArtDmx>(parsed));
    const auto& dmx = std::get<ArtDmx>(parsed);
    EXPECT_EQ(dmx.portAddress, address);
    EXPECT_EQ(dmx.sequence, 7);
    EXPECT_EQ(Bytes(dmx.slots.begin(), dmx.slots.end()), kSlots);
  }
}

TEST(ArtNetPacket, RecognisesAPollASyncAndAPollReply) {
  EXPECT_TRUE(std::holds_alternative<ArtPoll>(parseArtNet(buildArtPoll())));
  EXPECT_TRUE(std::holds_alternative<ArtSync>(parseArtNet(buildArtSync())));
  PollReplyInfo info;
  info.address = {10, 0, 0, 2};
  info.shortName = "a node";
  const auto heard = parseArtNet(buildArtPollReply(info));
  ASSERT_TRUE(std::holds_alternative<ArtPollReplyHeard>(heard));
  EXPECT_EQ(std::get<ArtPollReplyHeard>(heard).address, info.address);
  EXPECT_EQ(std::get<ArtPollReplyHeard>(heard).shortName, "a node");
}

std::optional<DropReason> artNetDrop(const Bytes& datagram) {
  const auto parsed = parseArtNet(datagram);
  if (const auto* reason = std::get_if<DropReason>(&parsed)) return *reason;
  return std::nullopt;
}

TEST(ArtNetPacket, DropsEveryMalformedPacketUnderItsReason) {
  expectDropped(
      {
          {"empty", [](Bytes& b) { b.clear(); }, DropReason::Short},
          {"only the identifier", [](Bytes& b) { b.resize(8); }, DropReason::Short},
          {"cut inside the header", [](Bytes& b) { b.resize(17); }, DropReason::Short},
          {"cut inside the slots", [](Bytes& b) { b.pop_back(); }, DropReason::Short},
          {"identifier", [](Bytes& b) { b[0] = 'a'; }, DropReason::Malformed},
          {"identifier without its NUL", [](Bytes& b) { b[7] = ' '; }, DropReason::Malformed},
          {"length 0",
           [](Bytes& b) {
             b[16] = 0;
             b[17] = 0;
           },
           DropReason::Malformed},
          {"length 513",
           [](Bytes& b) {
             b[16] = 2;
             b[17] = 1;
           },
           DropReason::Malformed},
          {"net past 127", [](Bytes& b) { b[15] |= 0x80; }, DropReason::Malformed},
          {"ArtPollReply cut short", [](Bytes& b) { b[9] = 0x21; }, DropReason::Short},
          {"ArtAddress", [](Bytes& b) { b[9] = 0x60; }, DropReason::OtherType},
          {"op code high byte first",
           [](Bytes& b) {
             b[8] = 0x50;
             b[9] = 0x00;
           },
           DropReason::OtherType},
      },
      buildArtDmx(1, kSlots), artNetDrop);
  Bytes poll = buildArtPoll();
  poll.resize(11);
  EXPECT_EQ(artNetDrop(poll), DropReason::Short);
  Bytes sync = buildArtSync();
  sync.resize(13);
  EXPECT_EQ(artNetDrop(sync), DropReason::Short);
}

TEST(ArtPollReply, DescribesTheNodeAndItsOutputs) {
  PollReplyInfo info;
  info.address = {127, 0, 0, 1};
  info.shortName = "ggx-live";
  const std::string longName(100, 'L');
  info.longName = longName;
  info.pollCount = 3;
  info.bindIndex = 2;
  info.outputs = {0x1234, 0x1235};
  info.receiving = true;
  info.version = 0x0102;
  const Bytes reply = buildArtPollReply(info);
  ASSERT_EQ(reply.size(), kArtPollReplySize);
  EXPECT_EQ(std::string(reply.begin(), reply.begin() + 8), std::string("Art-Net\0", 8));
  EXPECT_EQ(reply[8], 0x00);  // OpPollReply, low byte first
  EXPECT_EQ(reply[9], 0x21);
  EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 14), (Bytes{127, 0, 0, 1}));
  EXPECT_EQ(reply[14], 0x36);  // 6454, low byte first
  EXPECT_EQ(reply[15], 0x19);
  EXPECT_EQ(reply[16], 0x01);
  EXPECT_EQ(reply[17], 0x02);
  EXPECT_EQ(reply[18], 0x12);  // net
  EXPECT_EQ(reply[19], 0x03);  // sub-net
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[26])), "ggx-live");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[44])), std::string(63, 'L'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[108])).substr(0, 10), "#0001 [3] ");
  EXPECT_EQ(reply[173], 2);  // ports
  EXPECT_EQ(Bytes(reply.begin() + 174, reply.begin() + 178), (Bytes{0x80, 0x80, 0, 0}));
  EXPECT_EQ(Bytes(reply.begin() + 182, reply.begin() + 186), (Bytes{0x80, 0x80, 0, 0}));
  EXPECT_EQ(Bytes(reply.begin() + 190, reply.begin() + 194), (Bytes{0x04, 0x05, 0, 0}));
  EXPECT_EQ(Bytes(reply.begin() + 207, reply.begin() + 211), (Bytes{127, 0, 0, 1}));
  EXPECT_EQ(reply[211], 2);     // bind index
  EXPECT_EQ(reply[212], 0x08);  // 15-bit port addresses
}

TEST(ArtPollReply, GroupsPortsByNetAndSubNetFourAtATime) {
  const auto groups =
      pollReplyGroups({0x0015, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0020, 0x0011});
  EXPECT_EQ(groups, (std::vector<std::vector<std::uint16_t>>{
                        {0x0010, 0x0011, 0x0012, 0x0013}, {0x0014, 0x0015}, {0x0020}}));
}

TEST(DdpPacket, ReadsOffsetPushAndDataWithEitherHeader) {
  for (const bool timeCode : {false, true}) {
    const Bytes datagram = buildDdp(0x01020304, kSlots, true, timeCode);
    const auto parsed = parseDdp(datagram);
    ASSERT_TRUE(std::holds_alternative<DdpData>(parsed)) << timeCode;
    const auto& data = std::get<DdpData>(parsed);
    EXPECT_EQ(data.offset, 0x01020304u);
    EXPECT_TRUE(data.push);
    EXPECT_EQ(Bytes(data.data.begin(), data.data.end()), kSlots);
  }
  const auto noPush = parseDdp(buildDdp(0, kSlots, false));
  ASSERT_TRUE(std::holds_alternative<DdpData>(noPush));
  EXPECT_FALSE(std::get<DdpData>(noPush).push);
}

TEST(DdpPacket, ExtraBytesAfterTheDeclaredLengthAreIgnored) {
  Bytes datagram = buildDdp(0, kSlots, false);
  datagram.push_back(99);
  const auto parsed = parseDdp(datagram);
  ASSERT_TRUE(std::holds_alternative<DdpData>(parsed));
  EXPECT_EQ(std::get<DdpData>(parsed).data.size(), kSlots.size());
}

std::optional<DropReason> ddpDrop(const Bytes& datagram) {
  const auto parsed = parseDdp(datagram);
  if (const auto* reason = std::get_if<DropReason>(&parsed)) return *reason;
  return std::nullopt;
}

TEST(DdpPacket, DropsEveryMalformedPacketUnderItsReason) {
  expectDropped(
      {
          {"empty", [](Bytes& b) { b.clear(); }, DropReason::Short},
          {"cut inside the header", [](Bytes& b) { b.resize(9); }, DropReason::Short},
          {"cut inside the data", [](Bytes& b) { b.pop_back(); }, DropReason::Short},
          {"time code flag without room for it",
           [](Bytes& b) {
             b.resize(12);
             b[0] |= 0x10;
             b[8] = 0;
             b[9] = 0;
           },
           DropReason::Short},
          {"version 0", [](Bytes& b) { b[0] = 0x01; }, DropReason::Malformed},
          {"version 2", [](Bytes& b) { b[0] = 0x81; }, DropReason::Malformed},
          {"query", [](Bytes& b) { b[0] |= 0x02; }, DropReason::OtherType},
          {"reply", [](Bytes& b) { b[0] |= 0x04; }, DropReason::OtherType},
          {"status id", [](Bytes& b) { b[3] = 251; }, DropReason::OtherType},
          {"configuration id", [](Bytes& b) { b[3] = 250; }, DropReason::OtherType},
      },
      buildDdp(0, kSlots, true), ddpDrop);
}

}  // namespace
}  // namespace ggx::live
