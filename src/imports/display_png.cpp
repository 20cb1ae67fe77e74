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

std::optional<DisplayFrame> readDisplayPng(const std::string& path, std::string& error,
                                           int threshold, std::optional<FitMode> fit) {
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
  const int scale = width / kDisplayColumns;
  const bool wholeMultiple =
      scale >= 1 && width == scale * kDisplayColumns && height == scale * kDisplayRows;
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
  if (fit || !wholeMultiple)
    return fitPicture(pixels, width, height, fit.value_or(FitMode::Fit), threshold);
  DisplayFrame frame;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      const int py = y * scale + scale / 2;
      const int px = x * scale + scale / 2;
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

#else

std::optional<DisplayFrame> readDisplayPng(const std::string&, std::string& error, int,
                                           std::optional<FitMode>) {
  error = "PNG input is not available: this build has no libpng";
  return std::nullopt;
}

#endif

}  // namespace ggx::tools
