#include "imports/display_png.h"

#include "imports/picture_fit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef GGX_HAVE_PNG
#include <png.h>
#endif

namespace ggx::tools {

#ifdef GGX_HAVE_PNG

namespace {

/// Where the picture's pixels lie when it is taken pixel for pixel: `scale`
/// picture pixels a display pixel, `gap` more between the panels.
struct Blocks {
  int scale = 0;
  int gap = 0;
};

/// The blocks of a picture made for `area` at a whole scale, or of a board
/// snapshot of the whole display with its panel gap; nothing for any other size.
std::optional<Blocks> blocksOf(int width, int height, const seq::DrawingArea& area) {
  const int scale = width / area.columns;
  if (scale >= 1 && width == scale * area.columns && height == scale * area.rows) {
    return Blocks{scale, 0};
  }
  const int snapshotScale = width / (kDisplayColumns + 1);
  const int gap = panelGap(snapshotScale);
  if (area.whole() && gap > 0 && width == snapshotScale * kDisplayColumns + gap &&
      height == snapshotScale * kDisplayRows + gap) {
    return Blocks{snapshotScale, gap};
  }
  return std::nullopt;
}

/// The picture pixel at the centre of display pixel `at` along one side.
int blockCentre(int at, const Blocks& blocks, int panelSide) {
  return at * blocks.scale + blocks.scale / 2 + (at >= panelSide ? blocks.gap : 0);
}

DisplayFrame readBlocks(const std::vector<std::uint8_t>& pixels, int width, const Blocks& blocks,
                        int threshold, const seq::DrawingArea& area) {
  DisplayFrame frame;
  for (int y = 0; y < area.rows; ++y) {
    for (int x = 0; x < area.columns; ++x) {
      const int py = blockCentre(y, blocks, kPanelRows);
      const int px = blockCentre(x, blocks, kPanelColumns);
      const std::uint8_t* rgba =
          &pixels[(static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(px)) *
                  4];
      const int brightest = std::max({rgba[0], rgba[1], rgba[2]});
      if (brightest * rgba[3] >= threshold * 255) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

}  // namespace

std::optional<DisplayFrame> readDisplayPng(const std::string& path, std::string& error,
                                           int threshold, std::optional<FitMode> fit,
                                           const seq::DrawingArea& area) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  if (const std::string problem = pictureSizeProblem(image.width, image.height); !problem.empty()) {
    error = path + ": " + problem;
    png_image_free(&image);
    return std::nullopt;
  }
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  image.format = PNG_FORMAT_RGBA;
  // Within the bound, width x height x 4 fits a size_t without overflow.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 4);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  const std::optional<Blocks> blocks = blocksOf(width, height, area);
  if (fit || !blocks) {
    return fitPicture(pixels, width, height, fit.value_or(FitMode::Fit), threshold, area);
  }
  return readBlocks(pixels, width, *blocks, threshold, area);
}

#else

std::optional<DisplayFrame> readDisplayPng(const std::string&, std::string& error, int,
                                           std::optional<FitMode>, const seq::DrawingArea&) {
  error = "PNG input is not available: this build has no libpng";
  return std::nullopt;
}

#endif

}  // namespace ggx::tools
