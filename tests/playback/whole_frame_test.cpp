#include "playback/whole_frame.h"

#include <gtest/gtest.h>

#include <numeric>

#include "playback/pacing.h"
#include "playback/sequence_text.h"

namespace ggx {
namespace {

using testing::Bytes;

/// A FrameLoad message whose bitmap is dark but for byte 0 (sent last).
Bytes frameLoad(std::uint8_t command, std::uint8_t byte0) {
  Bytes message = {0x7E, command};
  message.insert(message.end(), 95, 0x00);
  message.push_back(byte0);
  return message;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(WholeFrame, ThePanelCountChoosesTheMessages) {
  DisplayFrame frame;
  for (int panel = 1; panel <= 4; ++panel) {
    frame.panel(panel)[0] = static_cast<std::uint8_t>(panel);
  }
  const Bytes clear3 = {0x7E, 0xA6};
  const Bytes p1 = frameLoad(0x8D, 1), p2 = frameLoad(0x95, 2), p3 = frameLoad(0xA5, 3),
              p4 = frameLoad(0xC5, 4);
  const Bytes one = joined({clear3, p1});
  const Bytes two = joined({clear3, p1, p2});
  const Bytes three = joined({p3, p1, p2});
  const Bytes four = joined({p3, p1, p4, p2});
  const std::pair<int, const Bytes*> cases[] = {{-3, &one},  {0, &one},  {1, &one}, {2, &two},
                                                {3, &three}, {4, &four}, {5, &four}};
  for (const auto& [count, expected] : cases) {
    testing::FakeStage rig;
    rig.frame = frame;
    rig.settings.panelCount = count;
    playWholeFrame(rig.stage);
    ASSERT_EQ(rig.port.writes.size(), 1u) << count;
    EXPECT_EQ(rig.port.writes[0], *expected) << count;
  }
  EXPECT_EQ(one.size(), 100u);
  EXPECT_EQ(four.size(), 392u);
}

TEST(WholeFrame, PayloadsAreEscaped) {
  DisplayFrame frame;
  frame.panel(1)[0] = 0x7E;
  const Bytes bytes = buildWholeFrame(frame, 1);
  EXPECT_EQ(bytes.size(), 101u);
  EXPECT_EQ(Bytes(bytes.end() - 2, bytes.end()), (Bytes{0x7F, 0x30}));
}

double totalSleep(const testing::FakeClock& clock) {
  return std::accumulate(clock.sleeps.begin(), clock.sleeps.end(), 0.0);
}

TEST(WholeFramePacing, PausesHalfTheRemainderInTwoMillisecondSlices) {
  // remaining ms -> pause ms
  const std::pair<int, double> cases[] = {{-20, 0}, {0, 0}, {1, 0}, {2, 2},
                                          {3, 4},   {5, 4}, {7, 8}, {50, 50}};
  for (const auto& [remaining, paused] : cases) {
    testing::FakeStage rig;
    rig.settings.fDelay = 50;
    rig.clock.advance((50 - remaining) / 1000.0);
    playWholeFrame(rig.stage);
    EXPECT_NEAR(totalSleep(rig.clock), paused / 1000.0, 1e-9) << remaining;
    EXPECT_EQ(rig.playback.pacingMark, rig.clock.seconds()) << remaining;
  }
}

TEST(WholeFramePacing, MeasuresFromTheEndOfThePreviousPacedSend) {
  testing::FakeStage rig;
  rig.settings.fDelay = 50;
  rig.clock.advance(0.020);  // 30 ms remain: 15 pauses of 2 ms
  playWholeFrame(rig.stage);
  EXPECT_NEAR(totalSleep(rig.clock), 0.030, 1e-9);
  rig.clock.advance(0.200);  // late: no pause, nothing printed, the mark moves on
  playWholeFrame(rig.stage);
  EXPECT_NEAR(totalSleep(rig.clock), 0.030, 1e-9);
  EXPECT_EQ(rig.playback.pacingMark, rig.clock.seconds());
  EXPECT_EQ(rig.console.text, "");
  // A negative delay never pauses.
  rig.settings.fDelay = -10;
  playWholeFrame(rig.stage);
  EXPECT_NEAR(totalSleep(rig.clock), 0.030, 1e-9);
}

TEST(StepPacing, RoundsTheRemainingWaitHalfToEven) {
  // ms already passed of a 10 ms delay -> pause ms (0 means overrun)
  const std::pair<double, double> cases[] = {{9.6, 0}, {9.4, 1}, {0, 10}, {12, 0}};
  for (const auto& [passed, paused] : cases) {
    testing::FakeStage rig;
    rig.clock.advance(passed / 1000.0);
    const bool overran = paceStep(rig.stage, 10);
    EXPECT_EQ(overran, paused == 0) << passed;
    EXPECT_NEAR(totalSleep(rig.clock), paused / 1000.0, 1e-9) << passed;
    EXPECT_EQ(rig.playback.pacingMark, rig.clock.seconds());
  }
}

}  // namespace
}  // namespace ggx
