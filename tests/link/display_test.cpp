#include "link/display.h"

#include <gtest/gtest.h>

namespace ggx {
namespace {

struct PixelCase {
  int y, x;
  int panel;
  int byteIndex;
  std::uint8_t value;
};

TEST(DisplayModel, DisplayPixelsLandInTheirPanelByteAndBit) {
  const PixelCase cases[] = {
      {0, 0, 1, 0, 0x01},  {0, 47, 1, 5, 0x80},   {0, 48, 2, 0, 0x01}, {15, 95, 2, 95, 0x80},
      {16, 0, 3, 0, 0x01}, {31, 95, 4, 95, 0x80}, {1, 8, 1, 7, 0x01},  {20, 10, 3, 25, 0x04},
  };
  for (const auto& c : cases) {
    DisplayFrame frame;
    lightDisplayPixel(frame, c.y, c.x);
    for (int panel = 1; panel <= 4; ++panel) {
      for (int i = 0; i < kPanelBytes; ++i) {
        const std::uint8_t expected = (panel == c.panel && i == c.byteIndex) ? c.value : 0;
        ASSERT_EQ(frame.panel(panel)[i], expected)
            << "pixel (" << c.y << "," << c.x << ") panel " << panel << " byte " << i;
      }
    }
  }
}

TEST(DisplayModel, PixelsOffTheDisplayAreNowhere) {
  EXPECT_FALSE(locatePixel(32, 0));
  EXPECT_FALSE(locatePixel(0, 96));
  EXPECT_FALSE(locatePixel(-1, 5));
  DisplayFrame frame;
  lightDisplayPixel(frame, 40, 200);
  EXPECT_EQ(frame, DisplayFrame{});
  EXPECT_EQ(locatePixel(31, 95), (PixelLocation{4, 15, 47}));
}

TEST(DisplayModel, LightingIsIdempotentAndTestable) {
  PanelBitmap bitmap{};
  lightPixel(bitmap, 3, 17);
  lightPixel(bitmap, 3, 17);
  EXPECT_TRUE(testPixel(bitmap, 3, 17));
  EXPECT_FALSE(testPixel(bitmap, 3, 16));
  EXPECT_EQ(bitmap[(3 * 48 + 17) / 8], 0x02);
}

TEST(DisplayModel, PixelMapPacksAndUnpacks) {
  PixelMap map{};
  map[767] = 1;
  PanelBitmap expected{};
  expected[95] = 0x80;
  EXPECT_EQ(pack(map), expected);

  PanelBitmap bitmap{};
  bitmap[0] = 0x81;
  PixelMap unpacked{};
  unpacked[5] = 1;  // a dark pixel keeps its earlier entry
  unpackInto(bitmap, unpacked);
  EXPECT_EQ(unpacked[0], 1);
  EXPECT_EQ(unpacked[7], 1);
  EXPECT_EQ(unpacked[5], 1);
  EXPECT_EQ(unpacked[1], 0);
}

TEST(DisplayModel, PanelCountActsBetweenOneAndFour) {
  const std::pair<int, int> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {4, 4}, {5, 4}, {7, 4}};
  for (auto [given, acting] : cases) EXPECT_EQ(effectivePanelCount(given), acting) << given;
}

}  // namespace
}  // namespace ggx
