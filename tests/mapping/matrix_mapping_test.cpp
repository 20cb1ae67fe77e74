#include "mapping/matrix_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ggx {
namespace {

// The display pixels lit in a frame, as "(y,x)" texts in reading order.
std::vector<std::string> litPixels(const DisplayFrame& frame) {
  std::vector<std::string> lit;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      const PixelLocation at = *locatePixel(y, x);
      if (testPixel(frame.panel(at.panel), at.row, at.column)) {
        lit.push_back("(" + std::to_string(y) + "," + std::to_string(x) + ")");
      }
    }
  }
  return lit;
}

std::string at(int y, int x) {
  return "(" + std::to_string(y) + "," + std::to_string(x) + ")";
}

struct Layout {
  const char* name;
  StartCorner corner;
  bool vertical;
  bool serpentine;
  // Node number -> where it must show, on a 4 x 3 model.
  std::vector<std::pair<int, std::pair<int, int>>> nodes;
};

TEST(MatrixMapping, EveryLayoutPutsNodesWhereTheSequencerDrawsThem) {
  using C = StartCorner;
  const Layout layouts[] = {
      {"top-left rows",
       C::TopLeft,
       false,
       false,
       {{0, {0, 0}}, {3, {0, 3}}, {4, {1, 0}}, {11, {2, 3}}}},
      {"top-left rows zig-zag",
       C::TopLeft,
       false,
       true,
       {{3, {0, 3}}, {4, {1, 3}}, {7, {1, 0}}, {8, {2, 0}}}},
      {"top-right rows", C::TopRight, false, false, {{0, {0, 3}}, {3, {0, 0}}, {4, {1, 3}}}},
      {"top-right rows zig-zag", C::TopRight, false, true, {{0, {0, 3}}, {4, {1, 0}}, {8, {2, 3}}}},
      {"bottom-left rows", C::BottomLeft, false, false, {{0, {2, 0}}, {4, {1, 0}}, {8, {0, 0}}}},
      {"bottom-right rows zig-zag",
       C::BottomRight,
       false,
       true,
       {{0, {2, 3}}, {4, {1, 0}}, {11, {0, 0}}}},
      {"top-left columns",
       C::TopLeft,
       true,
       false,
       {{0, {0, 0}}, {1, {1, 0}}, {3, {0, 1}}, {11, {2, 3}}}},
      {"top-left columns zig-zag",
       C::TopLeft,
       true,
       true,
       {{2, {2, 0}}, {3, {2, 1}}, {5, {0, 1}}, {6, {0, 2}}}},
      {"bottom-left columns", C::BottomLeft, true, false, {{0, {2, 0}}, {1, {1, 0}}, {3, {2, 1}}}},
      {"bottom-left columns zig-zag",
       C::BottomLeft,
       true,
       true,
       {{3, {0, 1}}, {5, {2, 1}}, {6, {2, 2}}}},
      {"top-right columns", C::TopRight, true, false, {{0, {0, 3}}, {3, {0, 2}}, {11, {2, 0}}}},
      {"bottom-right columns zig-zag",
       C::BottomRight,
       true,
       true,
       {{0, {2, 3}}, {2, {0, 3}}, {3, {0, 2}}, {11, {2, 0}}}},
  };
  for (const Layout& layout : layouts) {
    for (const int channelsPerPixel : {1, 3}) {
      MatrixMapping mapping;
      mapping.width = 4;
      mapping.height = 3;
      mapping.corner = layout.corner;
      mapping.vertical = layout.vertical;
      mapping.serpentine = layout.serpentine;
      mapping.channelsPerPixel = channelsPerPixel;
      mapping.startChannel = 10;  // the model does not start at the buffer's front
      for (const auto& [node, where] : layout.nodes) {
        std::vector<std::uint8_t> channels(9 + 12 * 3, 0);
        // The last channel of the node: an RGB node lights by any one colour.
        channels[static_cast<std::size_t>(9 + node * channelsPerPixel + channelsPerPixel - 1)] =
            200;
        EXPECT_EQ(litPixels(mapChannels(mapping, channels)),
                  std::vector<std::string>{at(where.first, where.second)})
            << layout.name << ", node " << node << ", " << channelsPerPixel << " per pixel";
        EXPECT_EQ(nodeIndex(mapping, where.first, where.second), node) << layout.name;
      }
    }
  }
}

TEST(MatrixMapping, TheFullModelCoversTheDisplayOnce) {
  for (const bool vertical : {false, true}) {
    MatrixMapping mapping;
    mapping.vertical = vertical;
    mapping.serpentine = true;
    mapping.corner = StartCorner::BottomRight;
    std::vector<int> seen(kDisplayColumns * kDisplayRows, 0);
    for (int y = 0; y < kDisplayRows; ++y) {
      for (int x = 0; x < kDisplayColumns; ++x)
        ++seen[static_cast<std::size_t>(nodeIndex(mapping, y, x))];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kDisplayColumns * kDisplayRows);
  }
  EXPECT_EQ(lastMappedChannel(MatrixMapping{}), 3072);
  MatrixMapping rgb;
  rgb.channelsPerPixel = 3;
  rgb.startChannel = 101;
  EXPECT_EQ(lastMappedChannel(rgb), 100 + 9216);
  EXPECT_EQ(channelIndex(rgb, 31, 95), 100 + 9215 - 2);
}

TEST(MatrixMapping, ThresholdAppliesToTheBrightestChannel) {
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  mapping.threshold = 100;
  // Pixel 0: 99 in every channel stays dark; pixel 1: 100 in blue alone lights.
  const std::vector<std::uint8_t> channels = {99, 99, 99, 0, 0, 100};
  EXPECT_EQ(litPixels(mapChannels(mapping, channels)), std::vector<std::string>{at(0, 1)});
  mapping.threshold = 255;
  EXPECT_TRUE(litPixels(mapChannels(mapping, channels)).empty());
}

TEST(MatrixMapping, ChannelsOutsideTheBufferAreDark) {
  MatrixMapping mapping;
  mapping.startChannel = 3;
  const std::vector<std::uint8_t> shortBuffer = {255, 255, 255};  // channel 3 only is the model's
  EXPECT_EQ(litPixels(mapChannels(mapping, shortBuffer)), std::vector<std::string>{at(0, 0)});

  // A buffer that starts at channel 5 (a later universe, a sparse range).
  const std::vector<std::uint8_t> laterPart = {255, 0, 255};
  EXPECT_EQ(litPixels(mapChannels(mapping, laterPart, 5)),
            (std::vector<std::string>{at(0, 2), at(0, 4)}));
  EXPECT_TRUE(litPixels(mapChannels(mapping, laterPart, 100000)).empty());
}

TEST(MatrixMapping, ASmallerModelLeavesTheRestDark) {
  MatrixMapping mapping;
  mapping.width = 48;
  mapping.height = 16;
  const std::vector<std::uint8_t> all(4000, 255);
  const DisplayFrame frame = mapChannels(mapping, all);
  EXPECT_EQ(litPixels(frame).size(), 48u * 16u);
  EXPECT_EQ(frame.panel(2), PanelBitmap{});
  EXPECT_EQ(frame.panel(3), PanelBitmap{});
}

TEST(MatrixMapping, ProblemsAreNamed) {
  EXPECT_STREQ(mappingProblem(MatrixMapping{}), "");
  MatrixMapping bad;
  bad.channelsPerPixel = 2;
  EXPECT_STREQ(mappingProblem(bad), "a pixel takes 1 or 3 channels");
  bad = {};
  bad.width = 97;
  EXPECT_STRNE(mappingProblem(bad), "");
  bad = {};
  bad.threshold = 0;
  EXPECT_STRNE(mappingProblem(bad), "");
}

}  // namespace
}  // namespace ggx
