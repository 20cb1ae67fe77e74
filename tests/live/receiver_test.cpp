// The receiving path on datagrams handed in by hand, at given times: when a
// picture is complete (every order, change-only senders, several senders,
// universe synchronisation, DDP push), what a poll is answered with, and
// that hostile traffic costs neither memory nor the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "live/artnet_packet.h"
#include "live/ddp_packet.h"
#include "live/live_receiver.h"
#include "live/packet_builders.h"

namespace ggx::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Ipv4Address kSender{10, 0, 0, 5};
constexpr Ipv4Address kOurAddress{10, 0, 0, 2};

/// One thing that happens to the receiver: a datagram arrives, or only time passes.
struct Step {
  double at = 0;
  std::uint16_t port = 0;  ///< 0: a tick, no datagram
  Bytes bytes;
  bool shows = false;  ///< a picture comes of it
  Ipv4Address sender = kSender;
};

/// The default mapping is single colour, 96 x 32 from universe 1: six universes
/// of 512 channels, 512 pixels each. A lit universe lights all of its pixels.
Bytes universeFill(bool lit) {
  return Bytes(512, lit ? 255 : 0);
}

Step e131(double at, int universe, bool lit, bool shows, std::uint16_t syncAddress = 0,
          std::uint8_t options = 0, std::uint8_t sourceId = 1) {
  static std::uint8_t sequence = 0;
  E131Fields fields;
  fields.cid[0] = sourceId;
  fields.universe = static_cast<std::uint16_t>(universe);
  fields.sequence = ++sequence;
  fields.syncAddress = syncAddress;
  fields.options = options;
  return {at, kE131Port, buildE131(fields, universeFill(lit)), shows};
}

Step e131Sync(double at, std::uint16_t address, bool shows) {
  return {at, kE131Port, buildE131Sync({1}, address), shows};
}

Step artDmx(double at, int universe, bool lit, bool shows) {
  return {at, kArtNetPort, buildArtDmx(static_cast<std::uint16_t>(universe), universeFill(lit)),
          shows};
}

Step artSync(double at, bool shows, Ipv4Address sender = kSender) {
  return {at, kArtNetPort, buildArtSync(), shows, sender};
}

Step ddp(double at, int universe, bool lit, bool push, bool shows) {
  return {at, kDdpPort,
          buildDdp(static_cast<std::uint32_t>((universe - 1) * 512), universeFill(lit), push),
          shows};
}

Step tick(double at, bool shows) {
  return {at, 0, {}, shows};
}

int litPixels(const DisplayFrame& frame) {
  int lit = 0;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      const auto at = locatePixel(y, x);
      lit += testPixel(frame.panel(at->panel), at->row, at->column) ? 1 : 0;
    }
  }
  return lit;
}

class ReceiverTest : public ::testing::Test {
 protected:
  LiveReceiver makeReceiver() {
    return LiveReceiver(options, [](const Ipv4Address&) { return kOurAddress; });
  }

  /// The frame the step completes, or nullptr.
  const KeptFrame* completes(LiveReceiver& receiver, const Step& step) {
    const auto log = [this](std::string line) { logs.push_back(line); };
    if (step.port == 0) return receiver.tick(step.at, log);
    ReceivedDatagram datagram;
    datagram.localPort = step.port;
    datagram.sender = step.sender;
    datagram.senderPort = 6454;
    datagram.bytes = step.bytes;
    return receiver.receive(
        datagram, step.at, [this](Reply reply) { replies.push_back(reply); }, log);
  }

  /// The picture of the frame the step completes, if it completes one.
  std::optional<DisplayFrame> run(LiveReceiver& receiver, const Step& step) {
    const KeptFrame* frame = completes(receiver, step);
    if (frame == nullptr) return std::nullopt;
    return frame->picture();
  }

  LiveOptions options;
  std::vector<Reply> replies;
  std::vector<std::string> logs;
};

TEST_F(ReceiverTest, APictureIsCompleteAsSoonAsItCanBeAndNeverMixesTwoFrames) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    int litAtEnd;  ///< pixels lit in the last picture shown
  };
  // A source's first packet waits kMaxSettle (25 ms): its pace is not known yet.
  const std::vector<Case> cases{
      {"every universe in order",
       {e131(10.0, 1, true, false), e131(10.0001, 2, true, false), e131(10.0002, 3, true, false),
        e131(10.0003, 4, true, false), e131(10.0004, 5, true, false), e131(10.0005, 6, true, true)},
       3072},
      {"every universe, last first: nothing until the set is whole",
       {e131(10.0, 6, true, false), e131(10.0001, 5, true, false), e131(10.0002, 4, true, false),
        e131(10.0003, 3, true, false), e131(10.0004, 2, true, false), e131(10.0005, 1, true, true)},
       3072},
      {"only what changed: shown once it settles",
       {e131(10.0, 6, true, false), tick(10.0249, false), tick(10.025, true), tick(10.1, false)},
       512},
      {"the last change of a show is shown within the least settle time",
       {e131(10.0, 3, true, false), e131(10.025, 3, false, true), tick(10.0299, false),
        tick(10.0301, true)},
       0},
      {"a datagram after the settle time shows the settled picture first",
       {artDmx(10.0, 2, true, false), artDmx(10.03, 3, true, true), tick(10.035, true)},
       1024},
      {"two sources on different universes",
       {e131(10.0, 1, true, false), artDmx(10.002, 2, true, false), tick(10.0269, false),
        tick(10.0271, true)},
       1024},
      {"universes 10 ms apart: each frame whole, the first one too",
       {e131(10.0, 1, true, false), tick(10.0099, false), e131(10.01, 2, true, false),
        tick(10.0199, false), e131(10.02, 3, true, false), e131(10.03, 4, true, false),
        e131(10.04, 5, true, false), e131(10.05, 6, true, true), e131(10.06, 1, false, false),
        tick(10.0699, false), e131(10.07, 2, false, false), tick(10.0799, false),
        e131(10.08, 3, false, false), e131(10.09, 4, false, false), e131(10.1, 5, false, false),
        e131(10.11, 6, false, true)},
       0},
      {"a paced sender that stops half way is shown once twice its spacing has passed",
       {e131(10.0, 1, true, false), e131(10.006, 2, true, false), e131(10.012, 3, true, false),
        e131(10.018, 4, true, false), e131(10.024, 5, true, false), e131(10.03, 6, true, true),
        e131(10.036, 1, false, false), e131(10.042, 2, false, false), e131(10.048, 3, false, false),
        tick(10.0599, false), tick(10.0601, true)},
       1536},
      {"E1.31 held for its sync packet while they arrive",
       {e131(10.0, 1, true, false, 100), e131Sync(10.001, 100, false), tick(10.025, true),
        e131(10.03, 2, true, false, 100), e131(10.031, 3, true, false, 100), tick(10.06, false),
        e131Sync(10.07, 100, true)},
       1536},
      {"before any sync packet, data naming a sync address is shown as it completes",
       {e131(10.0, 1, true, false, 100, 0x20), tick(10.025, true), e131(10.03, 2, true, false, 100),
        tick(10.035, true)},
       1024},
      {"Force_Synchronization at 1: shown as it completes once sync packets stop",
       {e131(10.0, 1, true, false, 100, 0x20), e131Sync(10.001, 100, false), tick(10.025, true),
        e131(11.0, 2, true, false, 100, 0x20), tick(12.4, false), tick(12.8, true),
        e131(12.9, 3, true, false, 100, 0x20), tick(12.925, true)},
       1536},
      {"Force_Synchronization at 0: held until sync packets come back",
       {e131(10.0, 1, true, false, 100), e131Sync(10.001, 100, false), tick(10.025, true),
        e131(11.0, 2, true, false, 100), tick(12.6, false), e131(13.0, 3, true, false, 100),
        tick(13.05, false), e131Sync(13.1, 100, true)},
       1536},
      {"ArtDmx held for ArtSync while they arrive, shown again 4 s after the last",
       {artDmx(10.0, 1, true, false), artSync(10.001, false), tick(10.025, true),
        artDmx(10.03, 2, true, false), tick(10.04, false), artSync(10.045, true),
        artDmx(10.05, 3, true, false), tick(14.0, false), tick(14.3, true)},
       1536},
      {"an ArtSync from another controller is ignored",
       {artDmx(10.0, 1, true, false), artSync(10.001, false, {10, 0, 0, 9}),
        artDmx(10.03, 2, true, true), tick(10.035, true)},
       1024},
      {"DDP without push: shown as it settles",
       {ddp(10.0, 1, true, false, false), ddp(10.001, 2, true, false, false), tick(10.0249, false),
        tick(10.025, true)},
       1024},
      {"DDP with push: the first frame shown whole, then on push only",
       {ddp(10.0, 1, true, false, false), ddp(10.001, 2, true, true, true),
        ddp(10.03, 3, true, false, false), tick(10.1, false), ddp(10.11, 4, true, true, true)},
       2048},
      {"DDP that stops pushing: shown as it settles once the last push is 2.5 s old",
       {ddp(10.0, 1, true, true, true), ddp(12.6, 2, true, false, false), tick(12.7, true)},
       1024},
  };
  // Silence and lost synchronisation are looked for every kExpiryInterval, so
  // the times that test them leave that much room.
  for (const auto& c : cases) {
    auto receiver = makeReceiver();
    std::optional<DisplayFrame> last;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto frame = run(receiver, c.steps[i]);
      EXPECT_EQ(frame.has_value(), c.steps[i].shows) << c.name << ", step " << i + 1;
      if (frame) last = frame;
    }
    ASSERT_TRUE(last.has_value()) << c.name;
    EXPECT_EQ(litPixels(*last), c.litAtEnd) << c.name;
    EXPECT_FALSE(receiver.settleDeadline().has_value()) << c.name << ": data left waiting";
  }
}

TEST_F(ReceiverTest, ACompletedFrameKeepsItsChannelsWhileTheNextFrameArrives) {
  // The line may take the frame's picture only later: by then the next
  // frame's first universes are in, and must not show in it.
  auto receiver = makeReceiver();
  const KeptFrame* frame = nullptr;
  for (int universe = 1; universe <= 6; ++universe) {
    frame = completes(receiver, e131(10.0 + universe * 0.0001, universe, true, universe == 6));
  }
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(completes(receiver, e131(10.025, 1, false, false)), nullptr);
  EXPECT_EQ(completes(receiver, e131(10.0251, 2, false, false)), nullptr);
  EXPECT_EQ(litPixels(frame->picture()), 3072);
  const std::uint64_t first = frame->version();
  // The next frame completes in the same copy: only the newest is kept.
  const KeptFrame* next = completes(receiver, tick(10.1, true));
  EXPECT_EQ(next, frame);
  EXPECT_EQ(litPixels(next->picture()), 2048);
  EXPECT_NE(next->version(), first);
  // The same frame again is the same version: nothing new to send.
  const std::uint64_t second = next->version();
  for (int universe = 1; universe <= 6; ++universe) {
    completes(receiver, e131(10.2 + universe * 0.0001, universe, universe > 2, universe == 6));
  }
  EXPECT_EQ(frame->version(), second);
}

TEST_F(ReceiverTest, SettlingDataNamesItsDeadline) {
  auto receiver = makeReceiver();
  run(receiver, e131(10.0, 2, true, false));
  ASSERT_TRUE(receiver.settleDeadline().has_value());
  EXPECT_DOUBLE_EQ(*receiver.settleDeadline(), 10.0 + kMaxSettle);
}

TEST(SettleTimes, AreTwiceASourcesLargestGapInAFrameWithinTheBounds) {
  const SettleKey desk{0, {1}};
  const SettleKey other{0, {2}};
  struct Case {
    std::string name;
    std::vector<std::pair<double, int>> packets;  ///< arrival, universe
    double settle;                                ///< after the last
  };
  const std::vector<Case> cases{
      {"a source first heard", {{1.0, 1}}, kMaxSettle},
      {"back to back", {{1.0, 1}, {1.0005, 2}, {1.001, 3}}, kMinSettle},
      {"6 ms apart", {{1.0, 1}, {1.006, 2}, {1.012, 3}}, 0.012},
      {"20 ms apart: at most a frame at 40 fps", {{1.0, 1}, {1.02, 2}}, kMaxSettle},
      {"longer than a frame ends the frame: not learned", {{1.0, 1}, {1.03, 2}}, kMinSettle},
      {"a universe again starts the next frame: its gap is not learned",
       {{1.0, 1}, {1.001, 2}, {1.02, 1}},
       kMinSettle},
      {"out of order arrivals are no gap", {{1.0, 1}, {0.999, 2}}, kMinSettle},
  };
  for (const auto& c : cases) {
    SettleTimes times;
    double settle = 0;
    for (const auto& [at, universe] : c.packets) settle = times.arrived(desk, universe, at);
    EXPECT_NEAR(settle, c.settle, 1e-9) << c.name;
  }
  // Sources are learned apart; one that paces slowly forgets it over frames without it.
  SettleTimes times;
  times.arrived(desk, 1, 1.0);
  EXPECT_NEAR(times.arrived(desk, 2, 1.01), 0.02, 1e-9);
  EXPECT_NEAR(times.arrived(other, 1, 1.011), kMaxSettle, 1e-9);
  double settle = 0;
  for (int frame = 1; frame <= 100; ++frame) {
    settle = times.arrived(desk, 1, 1.0 + frame * 0.025);
    times.arrived(desk, 2, 1.0 + frame * 0.025 + 0.001);
  }
  EXPECT_NEAR(settle, kMinSettle, 1e-9);
  times.forget(3.0);
  EXPECT_EQ(times.sourceCount(), 1U) << "only the one heard since";
}

TEST_F(ReceiverTest, SynchronisationIsLoggedAndListed) {
  auto receiver = makeReceiver();
  for (const auto& step : {e131(10.0, 1, true, false, 100), e131Sync(10.001, 100, false),
                           artDmx(10.002, 2, true, false), artSync(10.003, false)}) {
    run(receiver, step);
  }
  EXPECT_EQ(receiver.synchronisedSources(),
            (std::vector<std::string>{"E1.31 source \"test source\" on address 100",
                                      "Art-Net source 10.0.0.5"}));
  EXPECT_EQ(receiver.syncUniverses(), std::vector<int>{100});
  run(receiver, tick(15.0, false));
  EXPECT_TRUE(receiver.synchronisedSources().empty());
  EXPECT_TRUE(receiver.syncUniverses().empty()) << "no live source names it";
  const std::vector<std::string> expected{
      "E1.31 source \"test source\" synchronised on address 100",
      "Art-Net source 10.0.0.5 synchronised",
      "E1.31 source \"test source\" no longer synchronised on address 100: its data held until "
      "sync resumes",
      "Art-Net source 10.0.0.5 no longer synchronised"};
  for (const auto& line : expected) {
    EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end()) << line;
  }
}

TEST_F(ReceiverTest, DataHeldForSyncIsUsedWhenShownAndCountedWhenItNeverIs) {
  auto receiver = makeReceiver();
  for (const auto& step : {e131(10.0, 1, true, false, 100), e131Sync(10.001, 100, false),
                           tick(10.025, true), e131(10.03, 2, true, false, 100),
                           e131(10.031, 2, false, false, 100), e131Sync(10.04, 100, true)}) {
    run(receiver, step);
  }
  EXPECT_EQ(receiver.packetsUsed(), 2u) << "the first, and the one the sync packet showed";
  EXPECT_EQ(receiver.drops().of(DropReason::AwaitingSync), 1u) << "replaced while it waited";
  // Sync packets stop (Force_Synchronization 0: held), then so does the data.
  run(receiver, e131(12.0, 3, true, false, 100));
  run(receiver, tick(12.6, false));
  EXPECT_EQ(receiver.drops().of(DropReason::AwaitingSync), 1u) << "still held";
  run(receiver, tick(14.6, false));
  EXPECT_EQ(receiver.drops().of(DropReason::AwaitingSync), 2u) << "no data names it";
  EXPECT_EQ(std::count(logs.begin(), logs.end(),
                       "E1.31 source \"test source\" no longer synchronised on address 100: its "
                       "data held until sync resumes"),
            1);
}

TEST_F(ReceiverTest, SyncAddressesPastTheLimitAreToldOnceAndTheirDataIsShown) {
  auto receiver = makeReceiver();
  const auto limit = static_cast<std::uint16_t>(kMaxTrackedSenders);
  for (std::uint16_t address = 1; address <= limit + 2; ++address) {
    run(receiver, e131(10.0 + address * 0.001, 1, true, false, address));
  }
  EXPECT_EQ(receiver.syncUniverses().size(), kMaxTrackedSenders);
  const std::string told =
      "E1.31 synchronization addresses past 64 named: data naming another is shown as it "
      "completes, unsynchronised";
  EXPECT_EQ(std::count(logs.begin(), logs.end(), told), 1);
  EXPECT_EQ(receiver.packetsUsed(), kMaxTrackedSenders + 2u);
}

TEST_F(ReceiverTest, EverySourceIsListedForTheStatusPageAndPacketsCountedByProtocol) {
  auto receiver = makeReceiver();
  Step ddpStep = ddp(10.004, 3, true, false, false);
  ddpStep.sender = {10, 0, 0, 7};
  for (const auto& step :
       {e131(10.0, 1, true, false, 100), e131(10.0001, 2, true, false, 100),
        e131Sync(10.001, 100, false), artDmx(10.002, 4, true, false),
        artDmx(10.003, 5, true, false), ddpStep, e131(10.005, 900, true, false)}) {
    run(receiver, step);
  }
  const auto sources = receiver.sources(11.0);
  ASSERT_EQ(sources.size(), 3U);
  EXPECT_EQ(sources[0].protocol, Protocol::E131);
  EXPECT_EQ(sources[0].name, "test source");
  EXPECT_EQ(sources[0].address, "10.0.0.5");
  EXPECT_EQ(sources[0].priority, 100);
  EXPECT_EQ(sources[0].universes, (std::vector<int>{1, 2})) << "unmapped 900 is not its";
  EXPECT_TRUE(sources[0].synchronised);
  EXPECT_NEAR(sources[0].secondsSinceSeen, 0.9999, 1e-9);
  EXPECT_EQ(sources[1].protocol, Protocol::ArtNet);
  EXPECT_EQ(sources[1].universes, (std::vector<int>{4, 5}));
  EXPECT_EQ(sources[1].priority, -1);
  EXPECT_FALSE(sources[1].synchronised);
  EXPECT_EQ(sources[2].protocol, Protocol::Ddp);
  EXPECT_EQ(sources[2].address, "10.0.0.7");
  EXPECT_TRUE(sources[2].universes.empty());
  EXPECT_EQ(receiver.packetsIn(Protocol::E131), 4U);
  EXPECT_EQ(receiver.packetsIn(Protocol::ArtNet), 2U);
  EXPECT_EQ(receiver.packetsIn(Protocol::Ddp), 1U);
  run(receiver, tick(15.0, false));
  EXPECT_TRUE(receiver.sources(15.0).empty()) << "silent sources are let go";
}

TEST_F(ReceiverTest, OneProtocolHoldsAUniverseWhileItSendsTheOthersAreOutranked) {
  constexpr Ipv4Address kDesk{10, 0, 0, 9};
  auto artNetFromDesk = [&](double at, int universe) {
    Step step = artDmx(at, universe, false, false);
    step.sender = kDesk;
    return step;
  };
  auto receiver = makeReceiver();
  for (const auto& step :
       {e131(10.0, 1, true, false), e131(10.0001, 2, true, false), artNetFromDesk(10.001, 1),
        artNetFromDesk(10.0011, 2), artNetFromDesk(10.0012, 3), ddp(10.0013, 1, false, true, false),
        e131(10.2, 1, true, false), artNetFromDesk(10.21, 1), tick(10.5, false)}) {
    const auto frame = run(receiver, step);
    if (frame) {
      EXPECT_EQ(litPixels(*frame), 1024) << "E1.31's universes never darken";
    }
  }
  // Art-Net took universe 3, which no one held; E1.31 keeps 1 and 2.
  EXPECT_EQ(receiver.drops().of(DropReason::Outranked), 4u);
  const auto holders = receiver.holders();
  ASSERT_EQ(holders.size(), 3u);
  EXPECT_EQ(holders[0].protocol, Protocol::E131);
  EXPECT_EQ(holders[0].name, "test source");
  EXPECT_EQ(holders[0].address, "10.0.0.5");
  EXPECT_EQ(holders[2].universe, 3);
  EXPECT_EQ(holders[2].protocol, Protocol::ArtNet);
  EXPECT_EQ(holders[2].address, "10.0.0.9");
  const std::vector<std::string> expected{
      "E1.31 source \"test source\" appeared on universes 1-2",
      "Art-Net source 10.0.0.9 appeared on universes 1-3; outranked on universes 1-2 by E1.31",
      "DDP source 10.0.0.5 appeared; outranked on universe 1 by E1.31",
  };
  for (const auto& line : expected) {
    EXPECT_EQ(std::count(logs.begin(), logs.end(), line), 1) << line;
  }
  EXPECT_EQ(logs.size(), expected.size());

  // E1.31 silent for 2.5 s: Art-Net's next packet takes the universe.
  EXPECT_FALSE(run(receiver, tick(12.8, false)).has_value());
  const auto frame = run(receiver, artNetFromDesk(12.9, 1));
  EXPECT_FALSE(frame.has_value());
  EXPECT_EQ(receiver.holders().front().protocol, Protocol::ArtNet);
}

TEST_F(ReceiverTest, AStreamTerminatedHandsTheUniverseToAnotherProtocolAtOnce) {
  auto receiver = makeReceiver();
  run(receiver, e131(10.0, 1, true, false));
  run(receiver, e131(10.001, 1, true, false, 0, 0x40));
  run(receiver, artDmx(10.002, 1, true, false));
  EXPECT_EQ(receiver.drops().of(DropReason::Outranked), 0u);
  EXPECT_EQ(receiver.holders().front().protocol, Protocol::ArtNet);
}

TEST_F(ReceiverTest, DdpOverAHeldUniverseFillsOnlyTheUniversesItMayHold) {
  auto receiver = makeReceiver();
  run(receiver, e131(10.0, 2, false, false));
  // One DDP frame of universes 1 to 3, lit, pushed: universe 2 stays E1.31's (dark).
  const auto frame = run(receiver, {10.001, kDdpPort, buildDdp(0, Bytes(3 * 512, 255), true)});
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(litPixels(*frame), 1024);
  EXPECT_EQ(receiver.drops().of(DropReason::Outranked), 0u) << "it was partly used";
}

TEST_F(ReceiverTest, ASourceIsOneLineNamingItsUniversesAndAFloodOfSourcesIsBounded) {
  options.mapping.channelsPerPixel = 3;  // universes 1 to 19
  auto receiver = makeReceiver();
  for (int universe = 1; universe <= 19; ++universe) {
    run(receiver, e131(10.0 + universe * 0.0001, universe, true, false));
  }
  run(receiver, tick(10.1, false));
  EXPECT_TRUE(logs.empty()) << "gathered while it is busy appearing";
  run(receiver, tick(10.3, false));
  EXPECT_EQ(logs,
            std::vector<std::string>{"E1.31 source \"test source\" appeared on universes 1-19"});

  // A new source id in every packet, each ending its stream at once, for 5 s.
  logs.clear();
  double now = 11.0;
  for (int i = 0; i < 5000; ++i, now += 0.001) {
    E131Fields fields;
    fields.cid = {0xAB, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    fields.sourceName = "flood";
    fields.universe = 20;  // past the mapping's: unmapped, never logged
    run(receiver, {now, kE131Port, buildE131(fields, universeFill(true))});
    fields.universe = 19;
    fields.priority = 50;
    run(receiver, {now, kE131Port, buildE131(fields, universeFill(true))});
    fields.options = 0x40;
    run(receiver, {now, kE131Port, buildE131(fields, {})});
    if (i % 10 == 0) run(receiver, tick(now, false));
  }
  run(receiver, tick(now + 1, false));
  receiver.finish(now + 1, [this](std::string line) { logs.push_back(line); });
  EXPECT_LE(logs.size(), static_cast<std::size_t>(kLinesPerWindow) + 2)
      << ::testing::PrintToString(logs);
  EXPECT_NE(logs.back().find(" more source changes not logged one by one"), std::string::npos)
      << logs.back();
}

TEST_F(ReceiverTest, PreviewTerminatedAndUnmappedE131LightNothingAndAreCounted) {
  auto receiver = makeReceiver();
  for (const auto& step : {e131(10.0, 6, true, false, 0, 0x80), e131(10.0, 7, true, false),
                           e131(10.0, 7, true, false, 0, 0x40), e131(10.0, 1, true, false, 0, 0x40),
                           tick(11.0, false)}) {
    run(receiver, step);
  }
  EXPECT_EQ(receiver.drops().of(DropReason::Preview), 1u);
  EXPECT_EQ(receiver.drops().of(DropReason::Unmapped), 2u);
  EXPECT_EQ(receiver.terminatedPackets(), 2u);
  EXPECT_EQ(receiver.framesIn(), 0u);
  EXPECT_EQ(receiver.sourceCount(), 0);
  receiver.countKernelDrops(3);
  receiver.countKernelDrops(4);
  EXPECT_EQ(receiver.kernelDrops(), 7u);
}

TEST_F(ReceiverTest, APollIsAnsweredToThePollerAloneWithTheMappedUniverses) {
  options.mapping.channelsPerPixel = 3;  // universes 1 to 19: five replies
  auto receiver = makeReceiver();
  Step poll{1.0, kArtNetPort, buildArtPoll()};
  run(receiver, poll);
  ASSERT_EQ(replies.size(), 5u);
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.address, kSender);
    EXPECT_EQ(reply.port, 6454);  // the port the poll came from
  }
  const Bytes& first = replies[0].bytes;
  EXPECT_EQ(Bytes(first.begin() + 10, first.begin() + 14), (Bytes{10, 0, 0, 2}));
  EXPECT_EQ(first[173], 4);             // universes 1 to 4
  EXPECT_EQ(replies[3].bytes[173], 3);  // 13 to 15: universe 16 is on the next sub-net
  EXPECT_EQ(replies[4].bytes[211], 5);  // bind index of the fifth reply
}

TEST_F(ReceiverTest, PollsAreAnsweredOnceASecondPerPollerAndFourASecondInAll) {
  auto receiver = makeReceiver();  // six universes: two replies a poll
  const auto pollFrom = [](double at, std::uint8_t host) {
    return Step{at, kArtNetPort, buildArtPoll(), false, {10, 0, 0, host}};
  };
  struct Case {
    Step poll;
    bool answered;
  };
  for (const auto& [poll, answered] : std::vector<Case>{
           {pollFrom(1.0, 5), true},
           {pollFrom(1.5, 5), false},  // the same poller within a second
           {pollFrom(1.6, 6), true},
           {pollFrom(1.7, 7), true},
           {pollFrom(1.8, 8), true},
           {pollFrom(1.9, 9), false},  // a fifth poller within a second
           {pollFrom(2.0, 5), true},   // a second after its last answer
       }) {
    replies.clear();
    run(receiver, poll);
    EXPECT_EQ(replies.size(), answered ? 2u : 0u) << "poll at " << poll.at;
  }
  EXPECT_EQ(receiver.drops().of(DropReason::RateLimited), 2u);
}

TEST_F(ReceiverTest, OurOwnPollReplyHeardBackIsNotCountedButAnothersIs) {
  auto receiver = makeReceiver();
  PollReplyInfo ours;
  ours.address = kOurAddress;
  ours.shortName = "ggx-live";
  PollReplyInfo theirs = ours;
  theirs.shortName = "a console";
  run(receiver, {1.0, kArtNetPort, buildArtPollReply(ours)});
  EXPECT_EQ(receiver.drops().total(), 0u);
  run(receiver, {1.0, kArtNetPort, buildArtPollReply(theirs)});
  EXPECT_EQ(receiver.drops().of(DropReason::OtherType), 1u);
}

TEST_F(ReceiverTest, ASourceNameCannotForgeALogLineOrReachTheTerminal) {
  auto receiver = makeReceiver();
  E131Fields fields;
  fields.sourceName = "desk\nstopped: 0 frames in\x1b[2J\"";
  run(receiver, {10.0, kE131Port, buildE131(fields, universeFill(true))});
  run(receiver, tick(10.3, true));
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.front(),
            "E1.31 source \"desk\\x0Astopped: 0 frames in\\x1B[2J\\x22\" appeared on universe 1");
}

TEST_F(ReceiverTest, ManySourceIdsAreCappedAndTheHolderKeepsTheUniverse) {
  auto receiver = makeReceiver();
  double now = 10.0;
  std::uint8_t sequence = 0;
  int shown = 0;
  for (int i = 0; i < 30000; ++i) {
    if (i % 250 == 0) {  // the real desk: all six universes, lit
      for (int universe = 1; universe <= 6; ++universe) {
        E131Fields desk;
        desk.sourceName = "desk";
        desk.priority = 150;
        desk.universe = static_cast<std::uint16_t>(universe);
        desk.sequence = ++sequence;
        const auto frame = run(receiver, {now, kE131Port, buildE131(desk, universeFill(true))});
        if (frame) {
          ++shown;
          EXPECT_EQ(litPixels(*frame), 3072);
        }
      }
    }
    now += 0.0001;
    E131Fields stranger;
    stranger.cid = {0xEE, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    stranger.sourceName = "stranger";
    stranger.universe = static_cast<std::uint16_t>(1 + i % 6);
    run(receiver, {now, kE131Port, buildE131(stranger, universeFill(false))});
    ASSERT_LE(receiver.sourceCount(), static_cast<int>(kMaxSources)) << i;
  }
  EXPECT_EQ(shown, 120);
  EXPECT_GT(receiver.drops().of(DropReason::Outranked), 0u);
  EXPECT_LT(logs.size(), 200u) << "a crowd of sources is not logged one by one";
}

TEST_F(ReceiverTest, AFloodOfTerminatingPacketsLeavesNothingBehind) {
  auto receiver = makeReceiver();
  for (int i = 0; i < 64000; ++i) {
    E131Fields fields;
    fields.cid = {0xAA, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    fields.universe = static_cast<std::uint16_t>(7 + i % 60000);
    fields.options = 0x40;
    run(receiver, {10.0, kE131Port, buildE131(fields, {})});
  }
  EXPECT_EQ(receiver.terminatedPackets(), 64000u);
  EXPECT_EQ(receiver.drops().of(DropReason::Unmapped), 64000u);
  EXPECT_EQ(receiver.sourceCount(), 0);
  EXPECT_TRUE(logs.empty());
}

}  // namespace
}  // namespace ggx::live
