// Pictures of any size onto the 96 x 32 display: the size bound every
// picture reader applies before it allocates, and scaling or cropping an
// RGBA picture (or its lightness alone) to the display, a pixel lit by the
// threshold.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imports/drawing_area.h"
#include "link/display.h"

namespace ggx::tools {

/// The largest picture a reader takes: 8192 pixels a side and 16777216
/// (4096 x 4096) pixels in all, 64 MB as RGBA.
inline constexpr std::uint64_t kMaxPictureSide = 8192;
inline constexpr std::uint64_t kMaxPicturePixels = 16777216;

/// Why a picture of this size is refused ("the picture is 40512x13504, more
/// than ..."), empty when it is within the bound.
std::string pictureSizeProblem(std::uint64_t width, std::uint64_t height);

/// How a picture of another size meets the display.
enum class FitMode {
  Fit,   ///< scaled to lie whole on the display, centred, the rest dark
  Fill,  ///< scaled to cover the display, centred, the overflow cut off
  None,  ///< pixel for pixel, centred, the overflow cut off
};

/// "fit", "fill", "none" as the --fit option spells them; false for any other text.
bool parseFitMode(std::string_view text, FitMode& mode);

/// Picture pixels from (left, top) up to, not including, (right, bottom).
struct PictureRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
  bool meets(const PictureRect& other) const {
    return !empty() && !other.empty() && left < other.right && other.left < right &&
           top < other.bottom && other.top < bottom;
  }
};

/// The display showing an RGBA picture (4 bytes a pixel, rows top down) of
/// width x height within the bound, fitted to `area` (the rest stays dark). Each display pixel
/// takes the mean of the picture pixels it covers (the nearest one when scaling up); it is lit when
/// the brightest channel times the opacity reaches the threshold (1 to 255).
DisplayFrame fitPicture(std::span<const std::uint8_t> rgba, int width, int height, FitMode mode,
                        int threshold, const seq::DrawingArea& area = {});

/// fitPicture of a picture that differs from the one `before` was fitted
/// from only inside `changed`: only the display pixels that take their mean
/// from there are worked out again, so a small change to a large picture
/// costs little.
DisplayFrame refitPicture(std::span<const std::uint8_t> rgba, int width, int height, FitMode mode,
                          int threshold, const PictureRect& changed, const DisplayFrame& before,
                          const seq::DrawingArea& area = {});

/// refitPicture of a picture given as one lightness byte a pixel: the
/// brightest channel of a pixel that is opaque, 0 for one that is clear (a
/// GIF's canvas has no other). The display is the one refitPicture gives for
/// the RGBA picture, at a fraction of the cost: the means are sums of bytes,
/// compared in integers.
DisplayFrame refitLightness(std::span<const std::uint8_t> lightness, int width, int height,
                            FitMode mode, int threshold, const PictureRect& changed,
                            const DisplayFrame& before, const seq::DrawingArea& area = {});

}  // namespace ggx::tools
