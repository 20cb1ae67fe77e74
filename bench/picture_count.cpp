// ggx-picture-count: builds a given number of ggx-live pictures, for
// tools/instructions.py to count under callgrind (two counts, the difference
// divided by the difference of the picture counts). Each picture comes from
// other channels: 64 channel sets of random bytes, made before the count
// starts, taken in turn, so that no picture repeats the one before.
//
// usage: ggx-picture-count plain|rgb PICTURES [--plain-function]
//   plain: one channel a pixel (3072 channels); rgb: three (9216 channels).
//   --plain-function maps with mapChannels itself, as the pictures were built
//   before the mapping was compiled into a table.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "live/channel_store.h"
#include "mapping/matrix_mapping.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: ggx-picture-count plain|rgb PICTURES [--plain-function]\n", stderr);
    return 2;
  }
  ggx::MatrixMapping mapping;
  mapping.channelsPerPixel = std::string_view(argv[1]) == "rgb" ? 3 : 1;
  const long pictures = std::strtol(argv[2], nullptr, 10);
  const bool plainFunction = argc > 3 && std::string_view(argv[3]) == "--plain-function";

  constexpr int kSets = 64;
  const auto count = static_cast<std::size_t>(ggx::mappedChannelCount(mapping));
  std::mt19937 random(36);
  std::vector<ggx::live::ChannelStore> stores;
  std::vector<std::vector<std::uint8_t>> sets;
  for (int s = 0; s < kSets; ++s) {
    std::vector<std::uint8_t> channels(count);
    for (auto& c : channels) c = static_cast<std::uint8_t>(random());
    stores.emplace_back(mapping, ggx::live::UniverseLayout{});
    stores.back().storeAt(0, channels);
    sets.push_back(std::move(channels));
  }
  unsigned lit = 0;
  for (long i = 0; i < pictures; ++i) {
    const auto s = static_cast<std::size_t>(i % kSets);
    const ggx::DisplayFrame frame =
        plainFunction ? ggx::mapChannels(mapping, sets[s]) : stores[s].picture();
    lit += frame.panels[static_cast<std::size_t>(i % 4)][static_cast<std::size_t>(i % 96)];
  }
  std::printf("%u\n", lit);
  return 0;
}
