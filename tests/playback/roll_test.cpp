#include "playback/roll.h"

#include <gtest/gtest.h>

#include "playback/sequence_text.h"

namespace ggx {
namespace {

using testing::Bytes;
using testing::frameOf;

/// The payload of one panel's message in a step without escaped bytes.
Bytes payloadOf(const Bytes& step, int panel, std::size_t payloadSize) {
  const std::size_t start = static_cast<std::size_t>(panel - 1) * (2 + payloadSize) + 2;
  return Bytes(step.begin() + static_cast<std::ptrdiff_t>(start),
               step.begin() + static_cast<std::ptrdiff_t>(start + payloadSize));
}

TEST(RollStep, ADarkFrameSendsFourEmptyEdgeLines) {
  EXPECT_EQ(buildRollStep(RollDirection::Left, DisplayFrame{}),
            (Bytes{0x7E, 0x89, 0, 0, 0x7E, 0x91, 0, 0, 0x7E, 0xA1, 0, 0, 0x7E, 0xC1, 0, 0}));
  EXPECT_EQ(buildRollStep(RollDirection::Right, DisplayFrame{}),
            (Bytes{0x7E, 0x8A, 0, 0, 0x7E, 0x92, 0, 0, 0x7E, 0xA2, 0, 0, 0x7E, 0xC2, 0, 0}));
  const Bytes zeros(6, 0);
  for (const auto& [direction, op] :
       {std::pair{RollDirection::Down, 0x04}, std::pair{RollDirection::Up, 0x03}}) {
    Bytes expected;
    for (int panelBit : {0x08, 0x10, 0x20, 0x40}) {
      expected.push_back(0x7E);
      expected.push_back(static_cast<std::uint8_t>(0x80 | panelBit | op));
      expected.insert(expected.end(), zeros.begin(), zeros.end());
    }
    EXPECT_EQ(buildRollStep(direction, DisplayFrame{}), expected);
  }
}

TEST(RollStep, ColumnPayloadsPutTheTopRowOfEachHalfInBitSeven) {
  const Bytes left = buildRollStep(RollDirection::Left, frameOf({{0, 47}, {15, 47}}));
  EXPECT_EQ(payloadOf(left, 1, 2), (Bytes{0x80, 0x01}));
  for (int panel : {2, 3, 4}) EXPECT_EQ(payloadOf(left, panel, 2), (Bytes{0, 0}));

  const DisplayFrame column48 = frameOf({{0, 48}});
  EXPECT_EQ(payloadOf(buildRollStep(RollDirection::Right, column48), 2, 2), (Bytes{0x80, 0x00}));
  EXPECT_EQ(buildRollStep(RollDirection::Left, column48),
            buildRollStep(RollDirection::Left, DisplayFrame{}));

  // Each panel is fed from its own quarter: rows 16-31 are panels 3 and 4.
  const Bytes right = buildRollStep(RollDirection::Right, frameOf({{24, 0}, {16, 48}}));
  EXPECT_EQ(payloadOf(right, 3, 2), (Bytes{0x00, 0x80}));
  EXPECT_EQ(payloadOf(right, 4, 2), (Bytes{0x80, 0x00}));
}

TEST(RollStep, PayloadBytes126And125AreEscaped) {
  // Rows 1-6 give 0x7E; rows 1-5 and 7 give 0x7D.
  const DisplayFrame frame = frameOf({{1, 47},
                                      {2, 47},
                                      {3, 47},
                                      {4, 47},
                                      {5, 47},
                                      {6, 47},
                                      {9, 47},
                                      {10, 47},
                                      {11, 47},
                                      {12, 47},
                                      {13, 47},
                                      {15, 47}});
  const Bytes step = buildRollStep(RollDirection::Left, frame);
  EXPECT_EQ(Bytes(step.begin(), step.begin() + 6), (Bytes{0x7E, 0x89, 0x7F, 0x30, 0x7F, 0x2F}));
  EXPECT_EQ(step.size(), 18u);
}

TEST(RollStep, RowPayloadsGoLastByteFirst) {
  EXPECT_EQ(payloadOf(buildRollStep(RollDirection::Down, frameOf({{0, 0}})), 1, 6),
            (Bytes{0, 0, 0, 0, 0, 0x01}));
  EXPECT_EQ(payloadOf(buildRollStep(RollDirection::Down, frameOf({{0, 47}})), 1, 6),
            (Bytes{0x80, 0, 0, 0, 0, 0}));
  // Roll down takes each panel's top row, roll up its bottom row.
  const DisplayFrame corners = frameOf({{15, 0}, {15, 95}, {31, 8}, {31, 94}, {0, 1}, {16, 1}});
  const Bytes up = buildRollStep(RollDirection::Up, corners);
  EXPECT_EQ(payloadOf(up, 1, 6), (Bytes{0, 0, 0, 0, 0, 0x01}));
  EXPECT_EQ(payloadOf(up, 2, 6), (Bytes{0x80, 0, 0, 0, 0, 0}));
  EXPECT_EQ(payloadOf(up, 3, 6), (Bytes{0, 0, 0, 0, 0x01, 0}));
  EXPECT_EQ(payloadOf(up, 4, 6), (Bytes{0x40, 0, 0, 0, 0, 0}));
  const Bytes down = buildRollStep(RollDirection::Down, corners);
  EXPECT_EQ(payloadOf(down, 1, 6), (Bytes{0, 0, 0, 0, 0, 0x02}));
  EXPECT_EQ(payloadOf(down, 2, 6), (Bytes(6, 0)));
  EXPECT_EQ(payloadOf(down, 3, 6), (Bytes{0, 0, 0, 0, 0, 0x02}));
}

TEST(PlayRollStep, SendsFourMessagesInOneWriteWhateverThePanelCount) {
  testing::FakeStage rig;
  rig.settings.panelCount = 1;
  rig.frame = frameOf({{0, 47}});
  playRollStep(rig.stage, RollDirection::Left);
  ASSERT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.port.writes[0], buildRollStep(RollDirection::Left, rig.frame));
}

TEST(PlayRollStep, AnOverrunPrintsAMarkExceptRollingDown) {
  testing::FakeStage rig;  // H_delay and V_delay 0: every step overruns
  for (RollDirection direction : {RollDirection::Left, RollDirection::Right, RollDirection::Up,
                                  RollDirection::Down, RollDirection::Left}) {
    playRollStep(rig.stage, direction);
  }
  EXPECT_EQ(rig.console.text, "!!!!");
  EXPECT_TRUE(rig.clock.sleeps.empty());
}

TEST(PlayRollStep, PacesByTheDelayOfItsDirection) {
  testing::FakeStage rig;
  rig.settings.hDelay = 10;
  rig.settings.vDelay = 30;
  rig.clock.advance(0.0096);  // 0.4 ms left: rounds to 0, an overrun
  playRollStep(rig.stage, RollDirection::Left);
  EXPECT_EQ(rig.console.text, "!");
  EXPECT_TRUE(rig.clock.sleeps.empty());
  rig.clock.advance(0.0094);  // 0.6 ms left: rounds to 1
  playRollStep(rig.stage, RollDirection::Right);
  ASSERT_EQ(rig.clock.sleeps.size(), 1u);
  EXPECT_NEAR(rig.clock.sleeps[0], 0.001, 1e-9);
  rig.clock.advance(0.0296);  // vertical: V_delay
  playRollStep(rig.stage, RollDirection::Down);
  EXPECT_EQ(rig.console.text, "!");
  EXPECT_EQ(rig.playback.pacingMark, rig.clock.seconds());
  rig.clock.advance(0.010);
  playRollStep(rig.stage, RollDirection::Up);
  EXPECT_NEAR(rig.clock.sleeps.back(), 0.020, 1e-9);
  EXPECT_EQ(rig.console.text, "!");
}

}  // namespace
}  // namespace ggx
