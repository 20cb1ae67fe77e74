#include "imports/picture_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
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

  /// The picture columns of the display columns whose span meets picture
  /// columns `left` to `right`: from the first one's start to the last one's end.
  std::pair<int, int> columnsMeeting(int left, int right, int displayColumns) const {
    int from = 0;
    int to = 0;
    for (int dx = 0; dx < displayColumns && dx < kDisplayColumns; ++dx) {
      const Span& x = columns_[static_cast<std::size_t>(dx)];
      if (x.from >= x.to || x.to <= left || x.from >= right) continue;
      if (from >= to) from = x.from;
      to = x.to;
    }
    return {from, to};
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

// A lightness picture's columns summed over the picture rows of one display
// row, kept while the refit goes along that row: a box is then the sum of its
// columns' sums. Only the columns of the boxes the changed area meets are
// summed, sixteen at a time in the compiler's vectors (SSE2, NEON or plain
// registers). A column's sum has 16 bits, so a box of more than kMaxRows rows
// (a tall picture on a drawing area of few rows) is summed pixel by pixel.
class ColumnSums {
 public:
  static constexpr int kMaxRows = 0xFFFF / 0xFF;

  ColumnSums(std::span<const std::uint8_t> lightness, int width, std::pair<int, int> columns)
      : lightness_(lightness),
        width_(static_cast<std::size_t>(width)),
        from_(columns.first),
        sums_(static_cast<std::size_t>(std::max(columns.second - columns.first, 0))) {}

  /// The lightness of the box's pixels, added up.
  std::uint64_t of(const PictureRect& box) {
    std::uint64_t sum = 0;
    if (box.bottom - box.top > kMaxRows) {
      for (int y = box.top; y < box.bottom; ++y) {
        const std::uint8_t* row = &lightness_[static_cast<std::size_t>(y) * width_];
        for (int x = box.left; x < box.right; ++x) sum += row[x];
      }
      return sum;
    }
    if (box.top != top_ || box.bottom != bottom_) sumRows(box.top, box.bottom);
    for (int x = box.left; x < box.right; ++x) sum += sums_[static_cast<std::size_t>(x - from_)];
    return sum;
  }

 private:
  using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
  using Sums16 = std::uint16_t __attribute__((vector_size(32)));

  void sumRows(int top, int bottom) {
    top_ = top;
    bottom_ = bottom;
    std::fill(sums_.begin(), sums_.end(), 0);
    const std::size_t wide = sums_.size() / 16 * 16;
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* row =
          &lightness_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(from_)];
      for (std::size_t x = 0; x < wide; x += 16) {
        Bytes16 bytes;
        Sums16 sums;
        std::memcpy(&bytes, row + x, sizeof bytes);
        std::memcpy(&sums, &sums_[x], sizeof sums);
        sums += __builtin_convertvector(bytes, Sums16);
        std::memcpy(&sums_[x], &sums, sizeof sums);
      }
      for (std::size_t x = wide; x < sums_.size(); ++x) {
        sums_[x] = static_cast<std::uint16_t>(sums_[x] + row[x]);
      }
    }
  }

  std::span<const std::uint8_t> lightness_;
  std::size_t width_;
  int from_;
  std::vector<std::uint16_t> sums_;
  int top_ = -1;
  int bottom_ = -1;
};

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
  return refit(fitting, changed, before, area,
               [&](const PictureRect& box) { return fitting.lit(rgba, box, threshold); });
}

DisplayFrame refitLightness(std::span<const std::uint8_t> lightness, int width, int height,
                            FitMode mode, int threshold, const PictureRect& changed,
                            const DisplayFrame& before, const seq::DrawingArea& area) {
  // Each pixel's term of fitPicture's mean is its lightness exactly (it is
  // opaque or clear), so the sum is a whole number and the mean reaches the
  // threshold exactly when the sum reaches threshold x pixels. A sum short of
  // that falls short by at least 1 / pixels (a box holds at most 16777216),
  // far more than the 1e-9 fitPicture allows for rounding.
  const Fitting fitting(width, height, mode, area);
  ColumnSums sums(lightness, width,
                  fitting.columnsMeeting(changed.left, changed.right, area.columns));
  return refit(fitting, changed, before, area, [&](const PictureRect& box) {
    if (box.empty()) return false;  // off the picture: dark
    const auto pixels = static_cast<std::uint64_t>(box.right - box.left) *
                        static_cast<std::uint64_t>(box.bottom - box.top);
    return sums.of(box) >= static_cast<std::uint64_t>(threshold) * pixels;
  });
}

}  // namespace ggx::tools
