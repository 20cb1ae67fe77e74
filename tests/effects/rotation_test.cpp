#include "effects/rotation.h"

#include <gtest/gtest.h>

#include "effects/builtin_tables.h"
#include "effects_fixture.h"
#include "playback/preview.h"

namespace ggx {
namespace {

using testing::Bytes;
using testing::concat;
using testing::EffectsFixture;
using testing::frameLoad;

/// The one write of a rotation step: FrameLoad for panels 1, 2, 3, 4.
Bytes stepWrite(const DisplayFrame& rotated) {
  return concat({frameLoad(1, rotated.panel(1)), frameLoad(2, rotated.panel(2)),
                 frameLoad(3, rotated.panel(3)), frameLoad(4, rotated.panel(4))});
}

std::optional<PixelLocation> display(int x, int y) {
  return locatePixel(y, x);
}

TEST(RotatedLocation, TurnsClockwiseAboutTheDefaultCentre) {
  struct Case {
    int angle;
    int x;
    int y;
  };
  const Case cases[] = {{0, 30, 7},   {15, 30, 9},  {45, 28, 12}, {90, 23, 14},      {180, 16, 7},
                        {270, 23, 0}, {360, 30, 7}, {-90, 23, 0}, {720 + 90, 23, 14}};
  for (const Case& c : cases) {
    EXPECT_EQ(rotatedLocation(30, 7, c.angle, 23, 7), display(c.x, c.y)) << c.angle;
  }
}

TEST(RotatedLocation, TheCentreNeverMoves) {
  for (int angle : {0, 15, 45, 90, 135, 180, 255, 359, -30}) {
    EXPECT_EQ(rotatedLocation(23, 7, angle, 23, 7), display(23, 7)) << angle;
    EXPECT_EQ(rotatedLocation(60, 20, angle, 60, 20), display(60, 20)) << angle;
  }
}

TEST(RotatedLocation, DropsPixelsThatLeaveAndCrossesPanelBorders) {
  EXPECT_EQ(rotatedLocation(0, 0, 15, 23, 7), std::nullopt);  // lands at (3, -6)
  EXPECT_EQ(rotatedLocation(47, 15, 15, 23, 7), (PixelLocation{3, 5, 44}));
  EXPECT_EQ(rotatedLocation(95, 31, 0, 23, 7), (PixelLocation{4, 15, 47}));
  // A centre far off the display sends everything off it, without overflow.
  EXPECT_EQ(rotatedLocation(0, 0, 90, 2147483647, -2147483647 - 1), std::nullopt);
  EXPECT_EQ(rotatedLocation(95, 31, 180, -2147483647 - 1, 2147483647), std::nullopt);
}

TEST(RenderRotated, WholeTurnsGiveTheBannersBackUnchanged) {
  DisplayFrame frame;
  CountdownTables tables;
  loadBuiltInTables(frame, tables);
  lightDisplayPixel(frame, 20, 10);
  lightDisplayPixel(frame, 31, 95);
  EXPECT_EQ(renderRotated(frame, 0, 23, 7), frame);
  EXPECT_EQ(renderRotated(frame, 360, 23, 7), frame);
  EXPECT_EQ(renderRotated(frame, -720, 40, 20), frame);
}

TEST(RenderRotated, ManySourcePixelsOnOneTargetLightItOnce) {
  // At 15 degrees a block of pixels crowds onto fewer target pixels; the
  // rotated frame holds exactly the set of their mapped places.
  DisplayFrame frame;
  for (int y = 0; y < 16; ++y) {
    for (int x = 10; x < 40; ++x) lightDisplayPixel(frame, y, x);
  }
  DisplayFrame expected;
  int mapped = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 10; x < 40; ++x) {
      if (const auto at = rotatedLocation(x, y, 15, 23, 7)) {
        lightPixel(expected.panel(at->panel), at->row, at->column);
        ++mapped;
      }
    }
  }
  const DisplayFrame rotated = renderRotated(frame, 15, 23, 7);
  EXPECT_EQ(rotated, expected);
  int litCount = 0;
  for (int p = 1; p <= 4; ++p) {
    for (int row = 0; row < kPanelRows; ++row) {
      for (int column = 0; column < kPanelColumns; ++column) {
        litCount += testPixel(rotated.panel(p), row, column) ? 1 : 0;
      }
    }
  }
  EXPECT_LT(litCount, mapped);
}

TEST(RotationDirection, OnlyROTLTurnsAnticlockwise) {
  EXPECT_EQ(rotationDirection("L"), -1);
  EXPECT_EQ(rotationDirection("LEFT"), -1);
  EXPECT_EQ(rotationDirection(""), 1);
  EXPECT_EQ(rotationDirection("R"), 1);
  EXPECT_EQ(rotationDirection("X"), 1);
  EXPECT_EQ(rotationDirection(" L"), 1);
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to, std::int64_t step) {
  std::vector<std::int64_t> values;
  for (std::int64_t a = from; step > 0 ? a <= to : a >= to; a += step) values.push_back(a);
  return values;
}

TEST(RotationAngles, SequencesAndRestAngles) {
  struct Case {
    const char* what;
    RotationSettings rotation;
    int direction;
    std::vector<std::int64_t> angles;
    std::int32_t rest;
  };
  const Case cases[] = {
      {"defaults", {}, 1, range(0, 360, 15), 0},
      {"angle 90", {90, 15, 23, 7, 0}, 1, range(0, 90, 15), 90},
      {"angle 90 again", {90, 15, 23, 7, 90}, 1, range(90, 180, 15), 180},
      {"angle 90 fourth", {90, 15, 23, 7, 270}, 1, range(270, 360, 15), 0},
      {"anticlockwise", {90, 15, 23, 7, 0}, -1, range(0, -90, -15), -90},
      {"stops short", {100, 15, 23, 7, 0}, 1, range(0, 90, 15), 100},
      {"angle 0", {0, 15, 23, 7, 45}, 1, {45}, 45},
      {"increment against the angle", {90, -15, 23, 7, 0}, 1, {}, 90},
      {"angle against the increment", {-90, 15, 23, 7, 0}, 1, {}, -90},
      {"both negative", {-90, -15, 23, 7, 0}, 1, range(0, -90, -15), -90},
      {"truncating remainder up", {100, 50, 23, 7, 300}, 1, {300, 350, 400}, 40},
      {"truncating remainder down", {100, 50, 23, 7, -300}, -1, {-300, -350, -400}, -40},
      {"zero increment", {90, 0, 23, 7, 30}, 1, {30}, 120},
      {"zero increment anticlockwise", {90, 0, 23, 7, 30}, -1, {30}, -60},
      {"zero increment, zero angle", {0, 0, 23, 7, 30}, 1, {30}, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rotationAngles(c.rotation, c.direction), c.angles) << c.what;
    EXPECT_EQ(nextRestAngle(c.rotation, c.direction), c.rest) << c.what;
  }
  EXPECT_EQ(rotationAngles({}, 1).size(), 25u);
}

TEST(RotationAngles, ExtremeSettingsStayInRange) {
  const RotationSettings huge{2147483647, 1073741824, 23, 7, 359};
  EXPECT_EQ(rotationAngles(huge, 1), (std::vector<std::int64_t>{359, 1073742183}));
  EXPECT_EQ(nextRestAngle(huge, 1), (2147483647LL + 359) % 360);
  const RotationSettings lowest{-2147483647 - 1, 15, 23, 7, -359};
  EXPECT_EQ(rotationAngles(lowest, -1).size(), 0u);  // the end lies at +2^31 - 359
  EXPECT_EQ(nextRestAngle(lowest, -1), (2147483648LL - 359) % 360);
}

struct RotateTest : ::testing::Test, EffectsFixture {
  RotateTest() { lightDisplayPixel(frame, 7, 30); }
};

TEST_F(RotateTest, DefaultsSendTwentyFivePicturesOfFourPanelsEach) {
  settings.panelCount = 1;  // not consulted: all four panels every step
  const DisplayFrame before = frame;
  RotationSettings rotation;
  rotate(stage, rotation, "");

  ASSERT_EQ(port.writes.size(), 25u);
  for (std::size_t i = 0; i < 25; ++i) {
    const auto angle = static_cast<std::int64_t>(15 * i);
    EXPECT_EQ(port.writes[i], stepWrite(renderRotated(before, angle, 23, 7))) << angle;
  }
  DisplayFrame at15;
  lightDisplayPixel(at15, 9, 30);
  EXPECT_EQ(port.writes[1], stepWrite(at15));
  EXPECT_EQ(frame, before);
  EXPECT_EQ(rotation.restAngle, 0);
  EXPECT_EQ(console.text, "");
}

TEST_F(RotateTest, EachCommandCarriesOnFromTheLastAngle) {
  RotationSettings rotation;
  rotation.angle = 90;
  const std::int32_t rests[] = {90, 180, 270, 0};
  for (int command = 0; command < 4; ++command) {
    port.writes.clear();
    rotate(stage, rotation, "R");
    ASSERT_EQ(port.writes.size(), 7u);
    EXPECT_EQ(port.writes.front(), stepWrite(renderRotated(frame, 90 * command, 23, 7)));
    EXPECT_EQ(port.writes.back(), stepWrite(renderRotated(frame, 90 * command + 90, 23, 7)));
    EXPECT_EQ(rotation.restAngle, rests[command]);
  }
}

TEST_F(RotateTest, AnticlockwiseAndEmptyRotations) {
  RotationSettings rotation;
  rotation.angle = 90;
  rotate(stage, rotation, "L");
  ASSERT_EQ(port.writes.size(), 7u);
  EXPECT_EQ(port.writes[6], stepWrite(renderRotated(frame, -90, 23, 7)));
  EXPECT_EQ(rotation.restAngle, -90);

  port.writes.clear();
  rotation = RotationSettings{90, -15, 23, 7, 0};
  const double markBefore = playback.pacingMark;
  clock.advance(5);
  rotate(stage, rotation, "");
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(rotation.restAngle, 90);
  EXPECT_EQ(playback.pacingMark, markBefore);  // no step, no pacing
}

TEST_F(RotateTest, ZeroIncrementSendsOnePictureAtTheRestAngle) {
  RotationSettings rotation{360, 0, 23, 7, 90};
  rotate(stage, rotation, "");
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0], stepWrite(renderRotated(frame, 90, 23, 7)));
  EXPECT_EQ(rotation.restAngle, 90);
}

TEST_F(RotateTest, RotatedBytesAreEscaped) {
  frame.clear();
  // Row 0, columns 1 to 6 of panel 1 and columns 0, 2 to 6 of panel 4 (byte 0
  // 0x7E and 0x7D); an angle of 0 leaves them in place.
  for (int x = 1; x <= 6; ++x) lightDisplayPixel(frame, 0, x);
  for (int x : {48, 50, 51, 52, 53, 54}) lightDisplayPixel(frame, 16, x);
  RotationSettings rotation{0, 15, 23, 7, 0};
  rotate(stage, rotation, "");
  ASSERT_EQ(port.writes.size(), 1u);
  Bytes expected;
  for (int panel = 1; panel <= 4; ++panel) {
    expected.push_back(0x7E);
    expected.push_back(frameLoadByte(panel));
    expected.insert(expected.end(), 95, 0x00);
    if (panel == 1) expected.insert(expected.end(), {0x7F, 0x30});
    if (panel == 2 || panel == 3) expected.push_back(0x00);
    if (panel == 4) expected.insert(expected.end(), {0x7F, 0x2F});
  }
  EXPECT_EQ(port.writes[0], expected);
}

TEST_F(RotateTest, PacesEveryStepIncludingTheLast) {
  settings.rDelay = 50;
  RotationSettings rotation{30, 15, 23, 7, 0};
  rotate(stage, rotation, "");
  EXPECT_EQ(port.writes.size(), 3u);
  ASSERT_EQ(clock.sleeps.size(), 3u);
  for (double sleep : clock.sleeps) EXPECT_NEAR(sleep, 0.050, 1e-9);
  EXPECT_NEAR(playback.pacingMark, 1000.150, 1e-9);
  EXPECT_EQ(console.text, "");  // a rotation prints nothing, late or not
}

TEST_F(RotateTest, TimeSinceThePacingMarkCountsTowardsTheDelay) {
  settings.rDelay = 50;
  clock.advance(0.030);  // 30 ms since the last paced send
  RotationSettings rotation{0, 15, 23, 7, 0};
  rotate(stage, rotation, "");
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_NEAR(clock.sleeps[0], 0.020, 1e-9);

  clock.sleeps.clear();
  clock.advance(1);  // far behind: no pause, but a fresh mark
  rotate(stage, rotation, "");
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(playback.pacingMark, clock.seconds());
}

TEST_F(RotateTest, PreviewIsDrawnBeforeEachSendAndItsWaitCounts) {
  playback.previewOn = true;
  settings.rDelay = 50;
  console.keyAt(1000.5, "a");  // the first step's preview waits half a second for it
  std::vector<std::string> textAtWrite;
  port.onWrite = [&] { textAtWrite.push_back(console.text); };
  RotationSettings rotation{30, 15, 23, 7, 0};
  rotate(stage, rotation, "L");

  ASSERT_EQ(port.writes.size(), 3u);
  std::string previews;
  for (std::size_t i = 0; i < 3; ++i) {
    const DisplayFrame rotated = renderRotated(frame, -15 * static_cast<int>(i), 23, 7);
    previews += previewText(rotated);
    EXPECT_EQ(textAtWrite[i], previews) << i;
    EXPECT_EQ(port.writes[i], stepWrite(rotated)) << i;
  }
  // The key wait used up the first step's delay, so only the next two steps pause.
  ASSERT_EQ(clock.sleeps.size(), 2u);
  EXPECT_NEAR(clock.seconds(), 1000.5 + 0.1, 1e-9);
}

}  // namespace
}  // namespace ggx
