#include "imports/text_render.h"
#include "platform/default_font.h"

#include <gtest/gtest.h>

#include "imports/sequence_file.h"
#include "imports/sequence_info.h"

namespace ggx::seq {
namespace {

// The display as rows of '#' (lit) and '.', trailing dark columns cut.
std::vector<std::string> rows(const DisplayFrame& frame, int fromY, int toY) {
  std::vector<std::string> out;
  for (int y = fromY; y < toY; ++y) {
    std::string row;
    for (int x = 0; x < kDisplayColumns; ++x) {
      const PixelLocation at = *locatePixel(y, x);
      row += testPixel(frame.panel(at.panel), at.row, at.column) ? '#' : '.';
    }
    out.push_back(row);
  }
  return out;
}

std::vector<DisplayFrame> framesOf(const TextPicture& picture, ScrollDirection direction,
                                   int speed) {
  std::vector<DisplayFrame> frames;
  scrollFrames(picture, direction, speed, 2, [&](const DisplayFrame& frame) {
    frames.push_back(frame);
    return true;
  });
  EXPECT_EQ(scrollFrameCount(picture, direction, speed, 2),
            static_cast<std::int64_t>(frames.size()));
  return frames;
}

TEST(TextRender, TheBytesOfAScrollAreCountedWithoutMakingItsFrames) {
  TextPicture line;
  ASSERT_EQ(drawText("Ab 12 WIDE", ggx::defaultFontFile(), 20, false, line), "");
  TextPicture stacked;
  ASSERT_EQ(drawText("Ab\n12 WIDER THAN THE DISPLAY\nx", ggx::defaultFontFile(), 20, true, stacked), "");
  const std::pair<const TextPicture*, ScrollDirection> cases[] = {
      {&line, ScrollDirection::Left},  {&line, ScrollDirection::Right},
      {&stacked, ScrollDirection::Up}, {&stacked, ScrollDirection::Down},
      {&line, ScrollDirection::None},  {&stacked, ScrollDirection::None},
  };
  for (const DrawingArea& area : {drawingAreaFor(4), drawingAreaFor(2), drawingAreaFor(1)}) {
    for (const auto& [picture, direction] : cases) {
      for (const int speed : {1, 7, 96}) {
        std::uint64_t made = 0;
        scrollFrames(
            *picture, direction, speed, 3,
            [&](const DisplayFrame& frame) {
              made += frameBytes(litPixels(frame), 40);
              return true;
            },
            area);
        EXPECT_EQ(scrollBytes(*picture, direction, speed, 3, 40, area), made)
            << static_cast<int>(direction) << " at " << speed << " on " << describeArea(area);
      }
    }
  }
}

TEST(TextRender, StandingTextLooksLikeItsLetters) {
  TextPicture picture;
  ASSERT_EQ(drawText("HI", ggx::defaultFontFile(), 12, true, picture), "");
  const std::vector<DisplayFrame> frames = framesOf(picture, ScrollDirection::None, 1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frames[1]);
  // Rows 10 to 20, columns 38 to 57 of the display (the ink centred); the rest is dark.
  const std::vector<std::string> expected = {
      "....................",  //
      "....##....##..##....",  //
      "....##....##..##....",  //
      "....##....##..##....",  //
      "....##....##..##....",  //
      "....########..##....",  //
      "....##....##..##....",  //
      "....##....##..##....",  //
      "....##....##..##....",  //
      "....##....##..##....",  //
      "....................",  //
  };
  const std::vector<std::string> all = rows(frames[0], 0, 32);
  std::vector<std::string> window;
  int litOutside = 0;
  for (int y = 0; y < 32; ++y) {
    const std::string& row = all[static_cast<std::size_t>(y)];
    if (y >= 10 && y <= 20) window.push_back(row.substr(38, 20));
    for (int x = 0; x < 96; ++x) {
      const bool inside = y >= 10 && y <= 20 && x >= 38 && x < 58;
      if (!inside && row[static_cast<std::size_t>(x)] == '#') ++litOutside;
    }
  }
  EXPECT_EQ(window, expected);
  EXPECT_EQ(litOutside, 0);
}

TEST(TextRender, ScrollingMovesThePictureAcrossAndOff) {
  TextPicture line;
  ASSERT_EQ(drawText("HO HO\nHO", ggx::defaultFontFile(), 16, false, line), "");
  EXPECT_EQ(line.height, 32);
  TextPicture stacked;
  ASSERT_EQ(drawText("HO HO\nHO", ggx::defaultFontFile(), 16, true, stacked), "");
  EXPECT_EQ(stacked.width, 96);

  // Left: the first frame shows the text's first `speed` columns at the
  // right edge; a frame later they have moved `speed` columns left.
  const std::vector<DisplayFrame> left = framesOf(line, ScrollDirection::Left, 3);
  // From 3 columns in to the last column just in, 3 columns a frame.
  EXPECT_EQ(left.size(), static_cast<std::size_t>((96 + line.width - 1 - 3) / 3 + 1));
  const std::vector<DisplayFrame> right = framesOf(line, ScrollDirection::Right, 3);
  EXPECT_EQ(right.size(), left.size());
  const std::vector<DisplayFrame> up = framesOf(stacked, ScrollDirection::Up, 1);
  EXPECT_EQ(up.size(), static_cast<std::size_t>(32 + stacked.height - 1));
  // The picture is cut to its ink: the scroll starts and ends with ink on show.
  for (const auto* frames : {&left, &right, &up}) {
    EXPECT_NE(frames->front(), DisplayFrame{});
    EXPECT_NE(frames->back(), DisplayFrame{});
  }
  // Each frame is the one before moved by the speed, new columns (rows)
  // entering at the edge it moves away from.
  for (std::size_t k = 0; k + 1 < left.size(); ++k) {
    const auto before = rows(left[k], 0, 32);
    const auto after = rows(left[k + 1], 0, 32);
    for (std::size_t y = 0; y < 32; ++y)
      ASSERT_EQ(after[y].substr(0, 93), before[y].substr(3)) << k;
  }
  for (std::size_t k = 0; k + 1 < up.size(); ++k) {
    const auto before = rows(up[k], 1, 32);
    const auto after = rows(up[k + 1], 0, 31);
    ASSERT_EQ(after, before) << k;
  }
}

// A step longer than the display is high once started small text below the
// display, and it was never seen: no frames at all (found by the text fuzz
// target). The first frame now shows as much of it as the display holds.
TEST(TextRender, AStepLongerThanTheDisplayStillShowsTheText) {
  TextPicture picture;
  ASSERT_EQ(drawText("HO", ggx::defaultFontFile(), 8, true, picture), "");
  ASSERT_LT(picture.height, 32);
  DisplayFrame whole;  // the picture in the display's top left corner
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.at(y, x)) lightDisplayPixel(whole, y, x);
    }
  }
  DisplayFrame bottom;  // the picture standing on the display's bottom edge
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.at(y, x)) lightDisplayPixel(bottom, 32 - picture.height + y, x);
    }
  }
  for (const int speed : {33, 73, 96}) {
    EXPECT_EQ(framesOf(picture, ScrollDirection::Up, speed), std::vector<DisplayFrame>{whole})
        << speed;
    EXPECT_EQ(framesOf(picture, ScrollDirection::Down, speed), std::vector<DisplayFrame>{bottom})
        << speed;
  }
}

TEST(TextRender, TextTheDisplayCannotShowWholeIsWarnedOf) {
  struct Case {
    const char* text;
    int size;
    ScrollDirection direction;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"NEW YEAR",
       24,
       ScrollDirection::None,
       {"the text needs 140 columns, the display has 96; it is clipped (--direction left or "
        "right scrolls it whole)"}},
      {"NEW YEAR",
       24,
       ScrollDirection::Up,
       {"the text needs 140 columns, the display has 96; it is clipped (--direction left or "
        "right scrolls it whole)"}},
      {"NEW YEAR", 24, ScrollDirection::Left, {}},
      {"HI",
       60,
       ScrollDirection::Right,
       {"the text needs 44 rows, the display has 32; it is clipped (a smaller --size fits it)"}},
      {"HI\nHI",
       24,
       ScrollDirection::None,
       {"the text needs 46 rows, the display has 32; it is clipped (a smaller --size fits it)"}},
      {"HI\nHI", 24, ScrollDirection::Down, {}},
      {"A\uE000B\U0001F384\uE000",
       12,
       ScrollDirection::Left,
       {"the font has no glyph for \uE000 (U+E000), \U0001F384 (U+1F384); drawn as boxes"}},
      // A control is named by its code point alone, never sent to the terminal.
      {"A\u0085B", 12, ScrollDirection::Left, {"the font has no glyph for U+0085; drawn as boxes"}},
      // Sixteen are named, however many there are.
      {"\uE000\uE001\uE002\uE003\uE004\uE005\uE006\uE007\uE008\uE009\uE00A\uE00B\uE00C\uE00D\uE00E"
       "\uE00F\uE010\uE011",
       12,
       ScrollDirection::Left,
       {"the font has no glyph for \uE000 (U+E000), \uE001 (U+E001), \uE002 (U+E002), \uE003 "
        "(U+E003), \uE004 (U+E004), \uE005 (U+E005), \uE006 (U+E006), \uE007 (U+E007), \uE008 "
        "(U+E008), \uE009 (U+E009), \uE00A (U+E00A), \uE00B (U+E00B), \uE00C (U+E00C), \uE00D "
        "(U+E00D), \uE00E (U+E00E), \uE00F (U+E00F) and others; drawn as boxes"}},
  };
  for (const Case& c : cases) {
    TextPicture picture;
    const bool stacked =
        c.direction != ScrollDirection::Left && c.direction != ScrollDirection::Right;
    ASSERT_EQ(drawText(c.text, ggx::defaultFontFile(), c.size, stacked, picture), "") << c.text;
    EXPECT_EQ(textWarnings(picture, c.direction), c.warnings) << c.text;
  }
}

TEST(TextRender, FontProblemsAreNamed) {
  TextPicture picture;
  EXPECT_EQ(drawText("HI", "/no/such/font.ttf", 12, false, picture),
            "cannot read the font /no/such/font.ttf");
}

}  // namespace
}  // namespace ggx::seq
