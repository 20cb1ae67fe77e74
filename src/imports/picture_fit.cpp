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

namespace {

// The picture pixels display pixel (dx, dy) covers, and whether it is lit.
class Fitting {
 public:
  Fitting(int width, int height, FitMode mode, const seq::DrawingArea& area)
      : width_(width), height_(height) {
    // Picture pixels per display pixel, the same across and down.
    const double across = static_cast<double>(width) / area.columns;
    const double down = static_cast<double>(height) / area.rows;
    if (mode == FitMode::Fit) scale_ = std::max(across, down);
    if (mode == FitMode::Fill) scale_ = std::min(across, down);
    // The picture's point at the area's top-left corner, so the two centres meet.
    left_ = width / 2.0 - scale_ * area.columns / 2.0;
    top_ = height / 2.0 - scale_ * area.rows / 2.0;
  }

  /// The picture pixels display pixel (dx, dy) takes its mean of; empty off the picture.
  PictureRect covered(int dx, int dy) const {
    const double x0 = left_ + dx * scale_;
    const double x1 = x0 + scale_;
    const double y0 = top_ + dy * scale_;
    const double y1 = y0 + scale_;
    // At least the one at its centre.
    int fromX = static_cast<int>(std::floor(x0 + 1e-9));
    int toX = static_cast<int>(std::ceil(x1 - 1e-9));
    int fromY = static_cast<int>(std::floor(y0 + 1e-9));
    int toY = static_cast<int>(std::ceil(y1 - 1e-9));
    if (toX - fromX < 1 || scale_ <= 1.0) {
      fromX = static_cast<int>(std::floor((x0 + x1) / 2));
      toX = fromX + 1;
    }
    if (toY - fromY < 1 || scale_ <= 1.0) {
      fromY = static_cast<int>(std::floor((y0 + y1) / 2));
      toY = fromY + 1;
    }
    return {std::max(fromX, 0), std::max(fromY, 0), std::min(toX, width_), std::min(toY, height_)};
  }

  /// Whether the pixels of `box` reach the threshold on the mean: the
  /// lightness of each is its brightest channel times its opacity, 0 to 255.
  bool lit(std::span<const std::uint8_t> rgba, const PictureRect& box, int threshold) const {
    if (box.empty()) return false;  // off the picture: dark
    double sum = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        const std::uint8_t* p =
            &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)) *
                  4];
        sum += std::max({p[0], p[1], p[2]}) * p[3] / 255.0;
      }
    }
    const double mean = sum / ((box.right - box.left) * (box.bottom - box.top));
    return mean + 1e-9 >= threshold;
  }

 private:
  int width_;
  int height_;
  double scale_ = 1.0;
  double left_ = 0;
  double top_ = 0;
};

}  // namespace

DisplayFrame fitPicture(std::span<const std::uint8_t> rgba, int width, int height, FitMode mode,
                        int threshold, const seq::DrawingArea& area) {
  const Fitting fitting(width, height, mode, area);
  DisplayFrame frame;
  for (int dy = 0; dy < area.rows; ++dy) {
    for (int dx = 0; dx < area.columns; ++dx) {
      if (fitting.lit(rgba, fitting.covered(dx, dy), threshold)) lightDisplayPixel(frame, dy, dx);
    }
  }
  return frame;
}

DisplayFrame refitPicture(std::span<const std::uint8_t> rgba, int width, int height, FitMode mode,
                          int threshold, const PictureRect& changed, const DisplayFrame& before,
                          const seq::DrawingArea& area) {
  const Fitting fitting(width, height, mode, area);
  DisplayFrame frame;
  for (int dy = 0; dy < area.rows; ++dy) {
    for (int dx = 0; dx < area.columns; ++dx) {
      const PictureRect box = fitting.covered(dx, dy);
      bool on = false;
      if (box.meets(changed)) {
        on = fitting.lit(rgba, box, threshold);
      } else {
        const std::optional<PixelLocation> at = locatePixel(dy, dx);
        on = testPixel(before.panel(at->panel), at->row, at->column);
      }
      if (on) lightDisplayPixel(frame, dy, dx);
    }
  }
  return frame;
}

}  // namespace ggx::tools
