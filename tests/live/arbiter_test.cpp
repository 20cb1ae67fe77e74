// Source arbitration of E1.31: priority, silence, termination and sequence,
// on the fake clock's time.
#include <gtest/gtest.h>

#include <vector>

#include "live/e131_arbiter.h"
#include "support/fake_clock.h"

namespace ggx::live {
namespace {

using Kind = SourceEvent::Kind;

E131Data packetFrom(std::uint8_t id, int priority, std::uint8_t sequence,
                    std::uint16_t universe = 1) {
  E131Data packet;
  packet.cid[0] = id;
  packet.sourceName = "source " + std::to_string(id);
  packet.priority = priority;
  packet.sequence = sequence;
  packet.universe = universe;
  return packet;
}

class ArbiterTest : public ::testing::Test {
 protected:
  Verdict offer(const E131Data& packet) { return arbiter.offer(packet, clock.seconds(), events); }

  E131Arbiter arbiter;
  testing::FakeClock clock;
  std::vector<SourceEvent> events;
};

TEST_F(ArbiterTest, AFirstSourceAppearsAndHoldsTheUniverseWithoutATakeOver) {
  EXPECT_EQ(offer(packetFrom(1, 100, 0)), Verdict::Use);
  EXPECT_EQ(events, (std::vector<SourceEvent>{{Kind::Appeared, "source 1", 1}}));
  EXPECT_TRUE(arbiter.sends(1));
  EXPECT_FALSE(arbiter.sends(2));
  EXPECT_EQ(arbiter.sourceCount(), 1);
}

TEST_F(ArbiterTest, HigherPriorityWinsAndLowerIsOutranked) {
  offer(packetFrom(1, 100, 0));
  EXPECT_EQ(offer(packetFrom(2, 150, 0)), Verdict::Use);
  EXPECT_EQ(offer(packetFrom(1, 100, 1)), Verdict::Outranked);
  EXPECT_EQ(offer(packetFrom(2, 150, 1)), Verdict::Use);
  // An equal priority does not take over from the holder.
  EXPECT_EQ(offer(packetFrom(3, 150, 0)), Verdict::Outranked);
  EXPECT_EQ(arbiter.sourceCount(), 3);
}

TEST_F(ArbiterTest, ASilentHolderGivesWayAfterTwoAndAHalfSeconds) {
  offer(packetFrom(1, 100, 0));
  offer(packetFrom(2, 150, 0));
  const double start = clock.seconds();
  for (int i = 1; i <= 25; ++i) {
    clock.advanceTo(start + i * 0.1);
    ASSERT_EQ(offer(packetFrom(1, 100, static_cast<std::uint8_t>(i))), Verdict::Outranked) << i;
  }
  events.clear();
  clock.advance(0.1);  // 2.6 s since source 2 was last heard
  EXPECT_EQ(offer(packetFrom(1, 100, 26)), Verdict::Use);
  EXPECT_EQ(events, (std::vector<SourceEvent>{{Kind::Gone, "source 2", 1},
                                              {Kind::TookOver, "source 1", 1}}));
}

TEST_F(ArbiterTest, OfEqualPrioritiesTheFirstHeardTakesOverWhenTheHolderGoes) {
  offer(packetFrom(1, 150, 0));
  clock.advance(0.01);
  offer(packetFrom(9, 100, 0));  // heard first of the two at 100
  clock.advance(0.01);
  offer(packetFrom(2, 100, 0));
  events.clear();
  auto last = packetFrom(1, 150, 1);
  last.streamTerminated = true;
  offer(last);
  EXPECT_EQ(events, (std::vector<SourceEvent>{{Kind::Gone, "source 1", 1},
                                              {Kind::TookOver, "source 9", 1}}));
  EXPECT_EQ(offer(packetFrom(2, 100, 1)), Verdict::Outranked);
  EXPECT_EQ(offer(packetFrom(9, 100, 1)), Verdict::Use);
}

TEST_F(ArbiterTest, ATerminatedStreamGivesWayAtOnceAndItsSlotsAreNotUsed) {
  offer(packetFrom(1, 100, 0));
  offer(packetFrom(2, 150, 0));
  events.clear();
  auto last = packetFrom(2, 150, 1);
  last.streamTerminated = true;
  EXPECT_EQ(offer(last), Verdict::Terminated);
  EXPECT_EQ(events, (std::vector<SourceEvent>{{Kind::Gone, "source 2", 1},
                                              {Kind::TookOver, "source 1", 1}}));
  EXPECT_EQ(offer(packetFrom(1, 100, 1)), Verdict::Use);
}

TEST_F(ArbiterTest, ExpiryWithoutPacketsReportsTheSourceGone) {
  offer(packetFrom(1, 100, 0));
  events.clear();
  clock.advance(2.5);
  arbiter.expire(clock.seconds(), events);
  EXPECT_TRUE(events.empty()) << "2.5 s is not yet silence";
  clock.advance(0.01);
  arbiter.expire(clock.seconds(), events);
  EXPECT_EQ(events, (std::vector<SourceEvent>{{Kind::Gone, "source 1", 1}}));
  EXPECT_EQ(arbiter.sourceCount(), 0);
}

TEST_F(ArbiterTest, StaleAndDuplicatePacketsOfASourceAreDropped) {
  offer(packetFrom(1, 100, 10));
  EXPECT_EQ(offer(packetFrom(1, 100, 10)), Verdict::OutOfOrder);
  EXPECT_EQ(offer(packetFrom(1, 100, 5)), Verdict::OutOfOrder);
  EXPECT_EQ(offer(packetFrom(1, 100, 11)), Verdict::Use);
  // Sequence numbers are per source: another source's 5 is its own.
  EXPECT_EQ(offer(packetFrom(2, 100, 5)), Verdict::Outranked);
}

TEST_F(ArbiterTest, AHolderThatLowersItsPriorityGivesWay) {
  offer(packetFrom(1, 150, 0));
  offer(packetFrom(2, 100, 0));
  EXPECT_EQ(offer(packetFrom(1, 50, 1)), Verdict::Outranked);
  EXPECT_EQ(offer(packetFrom(2, 100, 1)), Verdict::Use);
}

TEST_F(ArbiterTest, UniversesAreArbitratedApart) {
  offer(packetFrom(1, 150, 0, 1));
  EXPECT_EQ(offer(packetFrom(2, 100, 0, 2)), Verdict::Use);
  EXPECT_EQ(offer(packetFrom(2, 100, 1, 1)), Verdict::Outranked);
}

TEST_F(ArbiterTest, PastTheCapOfAUniverseTheOldestLowestPriorityNonHolderGivesWay) {
  offer(packetFrom(1, 100, 0));  // the holder
  for (std::uint8_t id = 2; id <= kMaxSourcesPerUniverse; ++id) {
    clock.advance(0.01);
    offer(packetFrom(id, id == 2 ? 50 : 90, 0));
  }
  events.clear();
  clock.advance(0.01);
  // Source 2 has the lowest priority: it gives way; from now on newcomers are not logged.
  EXPECT_EQ(offer(packetFrom(100, 90, 0)), Verdict::Outranked);
  EXPECT_EQ(events,
            (std::vector<SourceEvent>{{Kind::Crowded, "", 0}, {Kind::Gone, "source 2", 1}}));
  EXPECT_EQ(arbiter.sourceCount(), static_cast<int>(kMaxSourcesPerUniverse));
  // Next the longest silent of priority 90 (source 3); one below them all is turned away.
  EXPECT_EQ(offer(packetFrom(101, 90, 0)), Verdict::Outranked);
  EXPECT_EQ(offer(packetFrom(102, 10, 0)), Verdict::TurnedAway);
  EXPECT_EQ(offer(packetFrom(3, 90, 1)), Verdict::Outranked);  // gone, so new again: 4 gives way
  EXPECT_EQ(offer(packetFrom(1, 100, 1)), Verdict::Use);       // the holder never gives way
}

TEST_F(ArbiterTest, AtMostTheCapOfSourcesIsTrackedInAll) {
  for (int i = 0; i < 1000; ++i) {
    clock.advance(0.001);
    E131Data packet =
        packetFrom(static_cast<std::uint8_t>(i), 100, 0, static_cast<std::uint16_t>(1 + i % 200));
    packet.cid[1] = static_cast<std::uint8_t>(i >> 8);
    offer(packet);
    ASSERT_LE(arbiter.sourceCount(), static_cast<int>(kMaxSources)) << i;
  }
  clock.advance(3.0);
  events.clear();
  arbiter.expire(clock.seconds(), events);
  EXPECT_EQ(arbiter.sourceCount(), 0);
  // Once the crowd has gone, a source is logged again.
  events.clear();
  offer(packetFrom(1, 100, 0));
  EXPECT_EQ(events.front(), (SourceEvent{Kind::Appeared, "source 1", 1}));
}

}  // namespace
}  // namespace ggx::live
