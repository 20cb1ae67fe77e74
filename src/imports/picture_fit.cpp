#include "imports/picture_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ggx::tools {

std::string pictureSizeProblem(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    return "the picture is " + std::to_string(width) + "x" + std::to_string(height) +
           ", which holds no pixels";
  }
  if (width <= kMaxPictureSide && height <= kMaxPictureSide &&
      width * height <= kMaxPicturePixels) {
    return {};
  }
  return "the picture is " + std::to_string(width) + "x" + std::to_string(height) +
         ", more than ggx-seq reads (at most " + std::to_string(kMaxPictureSide) +
         " pixels a side and " + std::to_string(kMaxPicturePixels) + " pixels in all)";
}

bool parseFitMode(std::string_view text, FitMode& mode) {
  if (text == "fit") {
    mode = FitMode::Fit;
  } else if (text == "fill") {
    mode = FitMode::Fill;
  } else if (text == "none") {
    mode = FitMode::None;
  } else {
    return false;
  }
  return true;
}

DisplayFrame fitPicture(std::span<const std::uint8_t> rgba, int width, int height, FitMode mode,
                        int threshold) {
  // Picture pixels per display pixel, the same across and down.
  const double across = static_cast<double>(width) / kDisplayColumns;
  const double down = static_cast<double>(height) / kDisplayRows;
  double scale = 1.0;
  if (mode == FitMode::Fit) scale = std::max(across, down);
  if (mode == FitMode::Fill) scale = std::min(across, down);
  // The picture's point at the display's top-left corner, so the two centres meet.
  const double left = width / 2.0 - scale * kDisplayColumns / 2.0;
  const double top = height / 2.0 - scale * kDisplayRows / 2.0;

  // Lightness of each picture pixel: brightest channel times opacity, 0 to 255.
  const auto lightness = [&](int x, int y) {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)) *
                                  4];
    return std::max({p[0], p[1], p[2]}) * p[3] / 255.0;
  };

  DisplayFrame frame;
  for (int dy = 0; dy < kDisplayRows; ++dy) {
    const double y0 = top + dy * scale;
    const double y1 = y0 + scale;
    for (int dx = 0; dx < kDisplayColumns; ++dx) {
      const double x0 = left + dx * scale;
      const double x1 = x0 + scale;
      // The picture pixels the display pixel covers; at least the one at its centre.
      int fromX = static_cast<int>(std::floor(x0 + 1e-9));
      int toX = static_cast<int>(std::ceil(x1 - 1e-9));
      int fromY = static_cast<int>(std::floor(y0 + 1e-9));
      int toY = static_cast<int>(std::ceil(y1 - 1e-9));
      if (toX - fromX < 1 || scale <= 1.0) {
        fromX = static_cast<int>(std::floor((x0 + x1) / 2));
        toX = fromX + 1;
      }
      if (toY - fromY < 1 || scale <= 1.0) {
        fromY = static_cast<int>(std::floor((y0 + y1) / 2));
        toY = fromY + 1;
      }
      fromX = std::max(fromX, 0);
      fromY = std::max(fromY, 0);
      toX = std::min(toX, width);
      toY = std::min(toY, height);
      if (fromX >= toX || fromY >= toY) continue;  // off the picture: dark
      double sum = 0;
      for (int y = fromY; y < toY; ++y) {
        for (int x = fromX; x < toX; ++x) sum += lightness(x, y);
      }
      const double mean = sum / ((toX - fromX) * (toY - fromY));
      if (mean + 1e-9 >= threshold) lightDisplayPixel(frame, dy, dx);
    }
  }
  return frame;
}

}  // namespace ggx::tools
