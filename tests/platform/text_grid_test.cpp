// The text grid behind both preview windows: where console text lands.
#include "platform/text_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace ggx {
namespace {

std::string padded(std::string text) {
  text.resize(TextGrid::kColumns, ' ');
  return text;
}

TEST(TextGrid, LineEndsAndControlCharactersMoveTheCursor) {
  TextGrid grid;
  grid.write("COMMAND:#DIS\r\nab\tc\r\n");
  grid.write("xyz\b\bQ\r\n");
  grid.write("k\x07\x01\x1b\x7fm");
  EXPECT_EQ(grid.row(0), padded("COMMAND:#DIS"));
  EXPECT_EQ(grid.row(1), padded("ab      c"));
  EXPECT_EQ(grid.row(2), padded("xQz"));
  EXPECT_EQ(grid.row(3), padded("km"));
  EXPECT_EQ(grid.cursorRow(), 3);
  EXPECT_EQ(grid.cursorColumn(), 2);
  // A lone LF keeps the column; CR and backspace stop at the left edge.
  grid.write("\nZ\r\b\bY");
  EXPECT_EQ(grid.row(4), padded("Y Z"));
  EXPECT_EQ(grid.row(5), padded(""));
}

TEST(TextGrid, AFullRowWrapsOnlyWhenAnotherCharacterFollows) {
  TextGrid grid;
  const std::string full(TextGrid::kColumns, '-');
  grid.write(full + "\r\n" + full + "+");
  EXPECT_EQ(grid.row(0), full);
  EXPECT_EQ(grid.row(1), full);
  EXPECT_EQ(grid.row(2), padded("+"));
  // Backspace after a full row lands on its last character.
  grid.write("\r\n" + full + "\b \b!");
  EXPECT_EQ(grid.row(3), full.substr(0, TextGrid::kColumns - 1) + "!");
}

TEST(TextGrid, ScrollsUpAtTheBottomAndClears) {
  TextGrid grid;
  for (int i = 0; i < TextGrid::kRows; ++i) grid.write("line " + std::to_string(i) + "\r\n");
  // 75 line ends from the top row: the first line has scrolled away.
  EXPECT_EQ(grid.row(0), padded("line 1"));
  EXPECT_EQ(grid.row(TextGrid::kRows - 2), padded("line 74"));
  EXPECT_EQ(grid.row(TextGrid::kRows - 1), padded(""));
  EXPECT_EQ(grid.cursorRow(), TextGrid::kRows - 1);
  // Wrapping on the bottom row scrolls too.
  grid.write(std::string(TextGrid::kColumns, 'a') + "b");
  EXPECT_EQ(grid.row(TextGrid::kRows - 2), std::string(TextGrid::kColumns, 'a'));
  EXPECT_EQ(grid.row(TextGrid::kRows - 1), padded("b"));

  grid.clear();
  for (int r = 0; r < TextGrid::kRows; ++r) ASSERT_EQ(grid.row(r), padded("")) << r;
  EXPECT_EQ(grid.cursorRow(), 0);
  EXPECT_EQ(grid.cursorColumn(), 0);
  // A preview line (96 pixels and " |") fits on one row.
  const std::string pictureLine = std::string(96, '*') + " |";
  grid.write(pictureLine + "\r\n");
  EXPECT_EQ(grid.row(0), padded(pictureLine));
  EXPECT_EQ(grid.cursorRow(), 1);
}

}  // namespace
}  // namespace ggx
