#include "mapping/matrix_mapping.h"

#include <algorithm>

namespace ggx {

std::int64_t mappedChannelCount(const MatrixMapping& mapping) {
  return std::int64_t{mapping.width} * mapping.height * mapping.channelsPerPixel;
}

std::int64_t lastMappedChannel(const MatrixMapping& mapping) {
  return mapping.startChannel + mappedChannelCount(mapping) - 1;
}

int nodeIndex(const MatrixMapping& mapping, int y, int x) {
  const bool fromRight =
      mapping.corner == StartCorner::TopRight || mapping.corner == StartCorner::BottomRight;
  const bool fromBottom =
      mapping.corner == StartCorner::BottomLeft || mapping.corner == StartCorner::BottomRight;
  // Coordinates as seen from the starting corner.
  const int across = fromRight ? mapping.width - 1 - x : x;
  const int down = fromBottom ? mapping.height - 1 - y : y;

  const int string = mapping.vertical ? across : down;
  const int stringLength = mapping.vertical ? mapping.height : mapping.width;
  int along = mapping.vertical ? down : across;
  if (mapping.serpentine && string % 2 == 1) along = stringLength - 1 - along;
  return string * stringLength + along;
}

std::int64_t channelIndex(const MatrixMapping& mapping, int y, int x) {
  return mapping.startChannel - 1 +
         std::int64_t{nodeIndex(mapping, y, x)} * mapping.channelsPerPixel;
}

DisplayFrame mapChannels(const MatrixMapping& mapping, std::span<const std::uint8_t> channels) {
  return mapChannels(mapping, channels, 1);
}

DisplayFrame mapChannels(const MatrixMapping& mapping, std::span<const std::uint8_t> channels,
                         std::int64_t firstChannel) {
  DisplayFrame frame;
  const auto size = static_cast<std::int64_t>(channels.size());
  const auto valueAt = [&](std::int64_t index) -> int {
    const std::int64_t at = index - (firstChannel - 1);
    return at >= 0 && at < size ? channels[static_cast<std::size_t>(at)] : 0;
  };
  const int height = std::min(mapping.height, kDisplayRows);
  const int width = std::min(mapping.width, kDisplayColumns);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::int64_t first = channelIndex(mapping, y, x);
      int brightest = 0;
      for (int c = 0; c < mapping.channelsPerPixel; ++c) {
        brightest = std::max(brightest, valueAt(first + c));
      }
      if (brightest >= mapping.threshold) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

const char* mappingProblem(const MatrixMapping& mapping) {
  if (mapping.startChannel < 1) return "the start channel is below 1";
  if (mapping.channelsPerPixel != 1 && mapping.channelsPerPixel != 3) {
    return "a pixel takes 1 or 3 channels";
  }
  if (mapping.threshold < 1 || mapping.threshold > 255) return "the threshold is not 1 to 255";
  if (mapping.width < 1 || mapping.width > kDisplayColumns) return "the width is not 1 to 96";
  if (mapping.height < 1 || mapping.height > kDisplayRows) return "the height is not 1 to 32";
  return "";
}

}  // namespace ggx
