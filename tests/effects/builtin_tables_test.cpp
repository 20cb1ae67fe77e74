#include "effects/builtin_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace ggx {
namespace {

/// One glyph row as its five cells from left to right, e.g. "01110".
std::string glyphRow(const DigitGlyph& glyph, int row) {
  std::string text;
  for (int column = 0; column < kGlyphColumns; ++column) {
    text += glyph[static_cast<std::size_t>(row * kGlyphColumns + column)] ? '1' : '0';
  }
  return text;
}

bool lit(const PixelMap& map, int row, int column) {
  return map[static_cast<std::size_t>(row * kPanelColumns + column)] != 0;
}

TEST(BuiltInTables, LoadPutsTheBannersIntoTheFrameAndThePixelMaps) {
  DisplayFrame frame;
  CountdownTables tables;
  loadBuiltInTables(frame, tables);

  EXPECT_EQ(frame.panel(1), kCountdownBanner);
  EXPECT_EQ(frame.panel(2), kChristmasBanner);
  EXPECT_EQ(frame.panel(3), PanelBitmap{});
  EXPECT_EQ(frame.panel(4), PanelBitmap{});
  EXPECT_EQ(pack(tables.countdownBanner), kCountdownBanner);
  EXPECT_EQ(pack(tables.christmasBanner), kChristmasBanner);
  EXPECT_EQ(tables.digitFont, kDigitFont);
  EXPECT_EQ(tables.countdownTarget, 40172.0);
}

TEST(BuiltInTables, LoadLeavesTheEntriesOfDarkPixelsAsTheyAre) {
  DisplayFrame frame;
  CountdownTables tables;
  tables.christmasBanner[0] = 1;  // row 0, column 0: dark in the banner (byte 0 is 0x70)
  tables.countdownBanner[767] = 1;
  loadBuiltInTables(frame, tables);
  EXPECT_EQ(tables.christmasBanner[0], 1);
  EXPECT_EQ(tables.countdownBanner[767], 1);
  EXPECT_EQ(tables.christmasBanner[4], 1);  // bit 4 of 0x70
  EXPECT_EQ(tables.christmasBanner[3], 0);
}

TEST(BuiltInTables, BannerPicturesHoldTheirSmallLetters) {
  PixelMap christmas{};
  PixelMap countdown{};
  unpackInto(kChristmasBanner, christmas);
  unpackInto(kCountdownBanner, countdown);
  // The stem of the d (column 25) and of the h (column 43) run from row 9 to 15.
  for (int row = 9; row <= 15; ++row) {
    EXPECT_TRUE(lit(christmas, row, 25)) << row;
    EXPECT_TRUE(lit(christmas, row, 43)) << row;
  }
  // The m's top bar spans columns 16 to 21 on row 11; the s starts on row 11.
  for (int column = 16; column <= 21; ++column) EXPECT_TRUE(lit(countdown, 11, column)) << column;
  EXPECT_TRUE(lit(countdown, 11, 41 + 1));
  EXPECT_FALSE(lit(countdown, 10, 42));
  // Rows 7 and 8 are empty in both, and the digit places (rows 9-15) are dark.
  for (int column = 0; column < kPanelColumns; ++column) {
    EXPECT_FALSE(lit(christmas, 7, column) || lit(christmas, 8, column)) << column;
    EXPECT_FALSE(lit(countdown, 7, column) || lit(countdown, 8, column)) << column;
  }
  EXPECT_EQ(kChristmasBanner[0], 0x70);
  EXPECT_EQ(kChristmasBanner[95], 0x48);
  EXPECT_EQ(kCountdownBanner[12], 0x81);
  EXPECT_EQ(kCountdownBanner[95], 0x07);
}

TEST(BuiltInTables, DigitFontGlyphs) {
  struct Case {
    int digit;
    int row;
    const char* cells;
  };
  const Case cases[] = {
      {0, 0, "01110"}, {0, 3, "10001"}, {1, 1, "00110"}, {2, 6, "11111"}, {3, 3, "00110"},
      {4, 4, "11111"}, {5, 2, "11110"}, {6, 3, "11110"}, {7, 0, "11111"}, {7, 6, "10000"},
      {8, 3, "01110"}, {9, 3, "01111"}, {9, 6, "01110"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyphRow(kDigitFont[static_cast<std::size_t>(c.digit)], c.row), c.cells)
        << "digit " << c.digit << " row " << c.row;
  }
  // Digit 1 lights 9 cells; digit 8 lights 17.
  int ones = 0;
  int eights = 0;
  for (int cell = 0; cell < kGlyphCells; ++cell) {
    ones += kDigitFont[1][static_cast<std::size_t>(cell)];
    eights += kDigitFont[8][static_cast<std::size_t>(cell)];
  }
  EXPECT_EQ(ones, 9);
  EXPECT_EQ(eights, 17);
}

}  // namespace
}  // namespace ggx
