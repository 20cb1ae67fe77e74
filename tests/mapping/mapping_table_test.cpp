#include "mapping/mapping_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ggx {
namespace {

std::string describe(const MatrixMapping& m) {
  return std::to_string(m.width) + "x" + std::to_string(m.height) + " cpp " +
         std::to_string(m.channelsPerPixel) + " corner " +
         std::to_string(static_cast<int>(m.corner)) + (m.vertical ? " vertical" : "") +
         (m.serpentine ? " serpentine" : "") + " threshold " + std::to_string(m.threshold);
}

// The table against the plain mapping, for every wiring and a spread of model
// sizes: whole display bytes in order and mirrored, sizes that cut a node byte
// across rows, and the short tail the vector paths leave to the plain loop.
TEST(MappingTable, GivesThePlainMappingsPictureForEveryLayout) {
  std::mt19937 random(36);
  const std::pair<int, int> sizes[] = {{96, 32}, {8, 4},   {13, 7}, {95, 31},
                                       {1, 1},   {48, 16}, {17, 32}};
  for (const auto& [width, height] : sizes) {
    for (int layout = 0; layout < 16; ++layout) {
      for (const int channelsPerPixel : {1, 3}) {
        MatrixMapping mapping;
        mapping.width = width;
        mapping.height = height;
        mapping.corner = static_cast<StartCorner>(layout & 3);
        mapping.vertical = (layout & 4) != 0;
        mapping.serpentine = (layout & 8) != 0;
        mapping.channelsPerPixel = channelsPerPixel;
        mapping.startChannel = 1 + static_cast<int>(random() % 700);
        mapping.threshold = static_cast<int>(1 + random() % 255);
        const MappingTable table(mapping);
        const auto count = static_cast<std::size_t>(mappedChannelCount(mapping));
        std::vector<std::uint8_t> channels(count);
        for (int round = 0; round < 4; ++round) {
          // Dark, all lit, values spread around the threshold, random bytes.
          for (auto& c : channels) {
            const int near = mapping.threshold - 2 + static_cast<int>(random() % 4);
            const int value = round == 0   ? 0
                              : round == 1 ? 255
                              : round == 2 ? near
                                           : random() % 256;
            c = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
          }
          ASSERT_EQ(table.picture(channels), mapChannels(mapping, channels, mapping.startChannel))
              << describe(mapping) << " round " << round;
        }
      }
    }
  }
}

TEST(MappingTable, ChannelsPastAShortBufferReadAsDark) {
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  mapping.threshold = 1;
  const MappingTable table(mapping);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{9215}, std::size_t{20000}}) {
    const std::vector<std::uint8_t> channels(size, 200);
    EXPECT_EQ(table.picture(channels), mapChannels(mapping, channels, mapping.startChannel))
        << size;
  }
}

TEST(MappingTable, AnUnusableMappingStillGivesThePlainPicture) {
  MatrixMapping mapping;
  mapping.threshold = 0;  // every pixel lit, channels or not
  mapping.width = 10;
  const std::vector<std::uint8_t> channels(5, 0);
  EXPECT_EQ(MappingTable(mapping).picture(channels),
            mapChannels(mapping, channels, mapping.startChannel));
}

}  // namespace
}  // namespace ggx
