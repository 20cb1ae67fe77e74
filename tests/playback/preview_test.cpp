#include "playback/preview.h"

#include <gtest/gtest.h>

#include <sstream>

#include "playback/sequence_text.h"

namespace ggx {
namespace {

using testing::frameOf;

/// The picture's lines, without their CR LF.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "the text ends with a line end";
  return lines;
}

TEST(Preview, DrawsTheDisplayBetweenTwoRules) {
  const std::vector<std::string> lines = linesOf(previewText(frameOf({{0, 0}})));
  ASSERT_EQ(lines.size(), 35u);
  const std::string rule(96, '-');
  const std::string dark = std::string(96, ' ') + " |";
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], rule);
  EXPECT_EQ(lines[2], "*" + std::string(95, ' ') + " |");
  for (std::size_t i = 3; i < 34; ++i) EXPECT_EQ(lines[i], dark) << i;
  EXPECT_EQ(lines[34], rule);
}

TEST(Preview, EachPanelHasItsMarkAndPlace) {
  const std::vector<std::string> lines =
      linesOf(previewText(frameOf({{16, 95}, {0, 48}, {31, 0}, {9, 13}})));
  EXPECT_EQ(lines[2].substr(48), "0" + std::string(47, ' ') + " |");  // column 49
  EXPECT_EQ(lines[2 + 16].substr(94), " # |");                        // picture line 17
  EXPECT_EQ(lines[2 + 31], "X" + std::string(95, ' ') + " |");
  EXPECT_EQ(lines[2 + 9][13], '*');
}

TEST(Preview, WaitsForAKeyAndLeavesItForTheNextReader) {
  testing::FakeStage rig;
  rig.console.keyAt(rig.clock.seconds() + 3, "q");
  drawPreview(rig.services, DisplayFrame{});
  EXPECT_EQ(rig.console.text, previewText(DisplayFrame{}));
  EXPECT_EQ(rig.clock.seconds(), 1003.0);
  EXPECT_EQ(rig.services.pollKey(), "q");
}

}  // namespace
}  // namespace ggx
