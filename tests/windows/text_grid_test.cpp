#include "platform/text_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace ggx {
namespace {

std::string padded(std::string text) {
  text.resize(TextGrid::kColumns, ' ');
  return text;
}

TEST(TextGrid, LinesEndWithCrLfAndControlCharactersMoveTheCursor) {
  TextGrid grid;
  grid.write("COMMAND:#DIS\r\nab\tc\r\n");
  grid.write("xyz\b\bQ\r\n");
  grid.write("k\x07\x01\x7fm");
  EXPECT_EQ(grid.row(0), padded("COMMAND:#DIS"));
  EXPECT_EQ(grid.row(1), padded("ab      c"));
  EXPECT_EQ(grid.row(2), padded("xQz"));
  EXPECT_EQ(grid.row(3), padded("km"));
  EXPECT_EQ(grid.cursorRow(), 3);
  EXPECT_EQ(grid.cursorColumn(), 2);
  // A lone LF keeps the column; backspace stops at the left edge.
  grid.write("\b\nZ\r\b\bY");
  EXPECT_EQ(grid.row(4), padded("YZ"));
}

TEST(TextGrid, AFullRowWrapsOnlyWhenAnotherCharacterFollows) {
  TextGrid grid;
  const std::string full(TextGrid::kColumns, '-');
  grid.write(full + "\r\n" + full + "+");
  EXPECT_EQ(grid.row(0), full);
  EXPECT_EQ(grid.row(1), full);
  EXPECT_EQ(grid.row(2), padded("+"));
}

TEST(TextGrid, ThePreviewFitsAndScrollsUpAtTheBottom) {
  TextGrid grid;
  for (int i = 0; i < TextGrid::kRows; ++i) grid.write("line " + std::to_string(i) + "\r\n");
  // 75 line ends from the top row: the first line has scrolled away.
  EXPECT_EQ(grid.row(0), padded("line 1"));
  EXPECT_EQ(grid.row(TextGrid::kRows - 2), padded("line 74"));
  EXPECT_EQ(grid.row(TextGrid::kRows - 1), padded(""));
  EXPECT_EQ(grid.cursorRow(), TextGrid::kRows - 1);

  grid.clear();
  EXPECT_EQ(grid.row(0), padded(""));
  EXPECT_EQ(grid.cursorRow(), 0);
  EXPECT_EQ(grid.cursorColumn(), 0);
  const std::string pictureLine = std::string(96, '*') + " |";
  grid.write(pictureLine + "\r\n");
  EXPECT_EQ(grid.row(0), padded(pictureLine));
  EXPECT_EQ(grid.cursorRow(), 1);
}

}  // namespace
}  // namespace ggx
