#include "pictures/display_png.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#ifdef GGX_HAVE_PNG
#include <png.h>
#endif

namespace ggx {

namespace {

#ifdef GGX_HAVE_PNG
/// The display pixel (row or column) a picture pixel along one side shows,
/// with `gap` picture pixels after the first `panelSide`; -1 in the gap.
int displayIndex(int at, int scale, int panelSide, int gap) {
  const int firstPanel = panelSide * scale;
  if (at < firstPanel) return at / scale;
  if (at < firstPanel + gap) return -1;
  return panelSide + (at - firstPanel - gap) / scale;
}

std::vector<std::uint8_t> displayRgb(const DisplayFrame& frame, int scale, int gap) {
  const int width = kDisplayColumns * scale + gap;
  const int height = kDisplayRows * scale + gap;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    const int row = displayIndex(y, scale, kPanelRows, gap);
    const int pictureY = y - (row >= kPanelRows ? gap : 0);
    for (int x = 0; x < width; ++x) {
      const int column = displayIndex(x, scale, kPanelColumns, gap);
      const int pictureX = x - (column >= kPanelColumns ? gap : 0);
      // At larger scales a one-pixel dark seam parts the pixels, as on the panels.
      const bool seam =
          scale >= 4 && (pictureX % scale == scale - 1 || pictureY % scale == scale - 1);
      const auto at = locatePixel(row, column);
      const bool lit = !seam && at && testPixel(frame.panel(at->panel), at->row, at->column);
      std::uint8_t* rgb = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)) *
                                  3];
      // The gap is black, darker than a dark pixel: the panels' edges show.
      const std::uint8_t dark = at ? 24 : 0;
      rgb[0] = lit ? 255 : dark;
      rgb[1] = lit ? 176 : dark;
      rgb[2] = lit ? 0 : dark;
    }
  }
  return pixels;
}
#endif

}  // namespace

int panelGap(int scale) {
  return scale > 1 ? scale : 0;
}

#ifdef GGX_HAVE_PNG

bool pngSupported() {
  return true;
}

std::vector<std::uint8_t> encodeDisplayPng(const DisplayFrame& frame, int scale, std::string& error,
                                           bool gaps) {
  scale = std::max(scale, 1);
  const int gap = gaps ? panelGap(scale) : 0;
  const std::vector<std::uint8_t> pixels = displayRgb(frame, scale, gap);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(kDisplayColumns * scale + gap);
  image.height = static_cast<png_uint_32>(kDisplayRows * scale + gap);
  image.format = PNG_FORMAT_RGB;
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  bytes.resize(size);
  return bytes;
}

#else

bool pngSupported() {
  return false;
}

std::vector<std::uint8_t> encodeDisplayPng(const DisplayFrame&, int, std::string& error, bool) {
  error = "PNG pictures are not available: this build has no libpng";
  return {};
}

#endif

std::string writeDisplayPng(const std::string& path, const DisplayFrame& frame, int scale,
                            bool gaps) {
  std::string error;
  const std::vector<std::uint8_t> bytes = encodeDisplayPng(frame, scale, error, gaps);
  if (bytes.empty()) return "cannot write " + path + ": " + error;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return "cannot write " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace ggx
