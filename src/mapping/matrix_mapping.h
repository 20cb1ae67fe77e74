// How a sequencer's matrix model lays its channels over the 96 x 32 display:
// where the model starts in a flat channel buffer, how many channels make a
// pixel, where the first pixel sits and how the strings run. The one place
// that turns a pixel into a channel index and a channel buffer into a picture;
// the sequence maker's imports and the live receiver both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/display.h"

namespace ggx {

/// The corner of the display where the model's first pixel sits.
enum class StartCorner { TopLeft, TopRight, BottomLeft, BottomRight };

/// A matrix model as sequencers define one. The defaults are a 96 x 32 model of
/// single-colour nodes starting at channel 1, strings running left to right
/// from the top-left corner.
struct MatrixMapping {
  /// The model's first channel, counted from 1 as sequencers count channels.
  std::int64_t startChannel = 1;
  /// 1 (single colour) or 3 (RGB nodes).
  int channelsPerPixel = 1;
  /// A pixel is lit when its brightest channel reaches this value (1 to 255).
  int threshold = 128;
  StartCorner corner = StartCorner::TopLeft;
  /// Strings run down the columns rather than along the rows.
  bool vertical = false;
  /// Every other string runs back the other way (zig-zag wiring).
  bool serpentine = false;
  /// The model's size in pixels, placed at the display's top-left corner
  /// (1 to 96 and 1 to 32; a smaller model leaves the rest dark).
  int width = kDisplayColumns;
  int height = kDisplayRows;

  friend bool operator==(const MatrixMapping&, const MatrixMapping&) = default;
};

/// Channels the model covers: width * height * channelsPerPixel.
std::int64_t mappedChannelCount(const MatrixMapping& mapping);

/// The model's last channel, counted from 1.
std::int64_t lastMappedChannel(const MatrixMapping& mapping);

/// The node number (0 for the first pixel of the first string) of display
/// pixel (y, x), which must lie inside the model.
int nodeIndex(const MatrixMapping& mapping, int y, int x);

/// The 0-based index, in a flat buffer whose element 0 is channel 1, of the
/// first channel of display pixel (y, x), which must lie inside the model.
std::int64_t channelIndex(const MatrixMapping& mapping, int y, int x);

/// The picture the channels show. Element 0 of `channels` is channel 1;
/// channels past the buffer's end read as 0.
DisplayFrame mapChannels(const MatrixMapping& mapping, std::span<const std::uint8_t> channels);

/// The same for a buffer whose element 0 is channel `firstChannel` (counted
/// from 1), e.g. one universe or one sparse range of a larger whole; channels
/// outside the buffer read as 0.
DisplayFrame mapChannels(const MatrixMapping& mapping, std::span<const std::uint8_t> channels,
                         std::int64_t firstChannel);

/// Whether a stored mapping is usable; the reason when it is not, else empty.
const char* mappingProblem(const MatrixMapping& mapping);

}  // namespace ggx
