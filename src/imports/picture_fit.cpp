#include "imports/picture_fit.h"

#include <algorithm>
#include <array>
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
// A display pixel's columns depend on dx alone and its rows on dy alone, so
// the spans are worked out once for each display column and row of the area,
// by the same floating-point steps as a pixel's own.
class Fitting {
 public:
  Fitting(int width, int height, FitMode mode, const seq::DrawingArea& area) : width_(width) {
    // Picture pixels per display pixel, the same across and down.
    const double across = static_cast<double>(width) / area.columns;
    const double down = static_cast<double>(height) / area.rows;
    if (mode == FitMode::Fit) scale_ = std::max(across, down);
    if (mode == FitMode::Fill) scale_ = std::min(across, down);
    // The picture's point at the area's top-left corner, so the two centres meet.
    const double left = width / 2.0 - scale_ * area.columns / 2.0;
    const double top = height / 2.0 - scale_ * area.rows / 2.0;
    for (int dx = 0; dx < area.columns && dx < kDisplayColumns; ++dx) {
      columns_[static_cast<std::size_t>(dx)] = span(left, dx, width);
    }
    for (int dy = 0; dy < area.rows && dy < kDisplayRows; ++dy) {
      rows_[static_cast<std::size_t>(dy)] = span(top, dy, height);
    }
  }

  /// The picture pixels display pixel (dx, dy) takes its mean of; empty off the picture.
  PictureRect covered(int dx, int dy) const {
    const Span& x = columns_[static_cast<std::size_t>(dx)];
    const Span& y = rows_[static_cast<std::size_t>(dy)];
    return {x.from, y.from, x.to, y.to};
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

  /// lit of a picture whose pixels are opaque or clear, given by their
  /// lightness alone. Then each pixel's term above is its lightness exactly,
  /// so the sum is a whole number, and the mean reaches the threshold exactly
  /// when the sum reaches threshold x pixels: a sum short of that falls short
  /// by at least 1 / pixels (a box holds at most 16777216 pixels), far more
  /// than the 1e-9 allowed for rounding there.
  bool litLightness(std::span<const std::uint8_t> lightness, const PictureRect& box,
                    int threshold) const {
    if (box.empty()) return false;  // off the picture: dark
    std::uint64_t sum = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      const std::uint8_t* row =
          &lightness[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)];
      for (int x = box.left; x < box.right; ++x) sum += row[x];
    }
    const auto pixels = static_cast<std::uint64_t>(box.right - box.left) *
                        static_cast<std::uint64_t>(box.bottom - box.top);
    return sum >= static_cast<std::uint64_t>(threshold) * pixels;
  }

 private:
  struct Span {
    int from = 0;
    int to = 0;
  };

  /// The picture pixels along one axis that display pixel `d` covers, from
  /// the picture's point `origin` at the area's edge; `size` pixels in all.
  Span span(double origin, int d, int size) const {
    const double p0 = origin + d * scale_;
    const double p1 = p0 + scale_;
    // At least the one at its centre.
    int from = static_cast<int>(std::floor(p0 + 1e-9));
    int to = static_cast<int>(std::ceil(p1 - 1e-9));
    if (to - from < 1 || scale_ <= 1.0) {
      from = static_cast<int>(std::floor((p0 + p1) / 2));
      to = from + 1;
    }
    return {std::max(from, 0), std::min(to, size)};
  }

  int width_;
  double scale_ = 1.0;
  std::array<Span, kDisplayColumns> columns_{};
  std::array<Span, kDisplayRows> rows_{};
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

namespace {

// The display pixels whose box the change meets are worked out again by
// `lit(box)`; the others keep their bit from before (outside the area every
// pixel is dark). On the whole display the frame before is therefore the
// start, and only the boxes the change meets are looked at.
template <typename Lit>
DisplayFrame refit(const Fitting& fitting, const PictureRect& changed, const DisplayFrame& before,
                   const seq::DrawingArea& area, const Lit& lit) {
  const bool whole = area.whole();
  DisplayFrame frame = whole ? before : DisplayFrame{};
  for (int dy = 0; dy < area.rows; ++dy) {
    for (int dx = 0; dx < area.columns; ++dx) {
      const PictureRect box = fitting.covered(dx, dy);
      const bool meets = box.meets(changed);
      if (whole && !meets) continue;
      const PixelLocation at = *locatePixel(dy, dx);
      PanelBitmap& bitmap = frame.panel(at.panel);
      const bool on = meets ? lit(box) : testPixel(before.panel(at.panel), at.row, at.column);
      const int p = at.row * kPanelColumns + at.column;
      auto& byte = bitmap[static_cast<std::size_t>(p / 8)];
      const auto bit = static_cast<std::uint8_t>(1u << (p % 8));
      byte = on ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
    }
  }
  return frame;
}

}  // namespace

DisplayFrame refitPicture(std::span<const std::uint8_t> rgba, int width, int height, FitMode mode,
                          int threshold, const PictureRect& changed, const DisplayFrame& before,
                          const seq::DrawingArea& area) {
  const Fitting fitting(width, height, mode, area);
  return refit(fitting, changed, before, area,
               [&](const PictureRect& box) { return fitting.lit(rgba, box, threshold); });
}

DisplayFrame refitLightness(std::span<const std::uint8_t> lightness, int width, int height,
                            FitMode mode, int threshold, const PictureRect& changed,
                            const DisplayFrame& before, const seq::DrawingArea& area) {
  const Fitting fitting(width, height, mode, area);
  return refit(fitting, changed, before, area, [&](const PictureRect& box) {
    return fitting.litLightness(lightness, box, threshold);
  });
}

}  // namespace ggx::tools
