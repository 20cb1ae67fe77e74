// The display as a picture and back: the board's snapshots part the panels by
// a gap, so that the corner marks of neighbours do not merge, and still read
// back as the display they show; scale 1 stays 96 x 32 exactly.
#include "imports/display_png.h"

#include <gtest/gtest.h>

#include "imports/patterns.h"
#include "support/child_process.h"

namespace ggx {
namespace {

/// Width and height from a PNG file's header.
std::pair<int, int> pngSize(const std::string& bytes) {
  const auto big = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {big(16), big(20)};
}

TEST(DisplayPng, SnapshotsPartThePanelsAndReadBack) {
  if (!pngSupported()) GTEST_SKIP() << "built without libpng";
  testing::TempDir dir;
  const DisplayFrame shown = seq::panelNumbers();
  const struct {
    int scale;
    bool gaps;
    std::pair<int, int> size;
  } cases[] = {
      {1, true, {96, 32}},    // no room for a gap: pixel for pixel
      {4, true, {388, 132}},  // one display pixel's width between the panels
      {8, true, {776, 264}},
      {4, false, {384, 128}},  // as the status page's picture is drawn
  };
  for (const auto& c : cases) {
    const std::string name = (dir.path() / "shot.png").string();
    ASSERT_EQ(writeDisplayPng(name, shown, c.scale, c.gaps), "");
    EXPECT_EQ(pngSize(dir.read("shot.png")), c.size) << c.scale;
    std::string error;
    const std::optional<DisplayFrame> read = tools::readDisplayPng(name, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, shown) << c.scale << (c.gaps ? " with gaps" : "");
  }
}

}  // namespace
}  // namespace ggx
