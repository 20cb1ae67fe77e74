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
std::vector<std::uint8_t> displayRgb(const DisplayFrame& frame, int scale) {
  const int width = kDisplayColumns * scale;
  const int height = kDisplayRows * scale;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto at = locatePixel(y / scale, x / scale);
      // At larger scales a one-pixel dark seam parts the pixels, as on the panels.
      const bool seam = scale >= 4 && (x % scale == scale - 1 || y % scale == scale - 1);
      const bool lit = !seam && testPixel(frame.panel(at->panel), at->row, at->column);
      std::uint8_t* rgb = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)) *
                                  3];
      rgb[0] = lit ? 255 : 24;
      rgb[1] = lit ? 176 : 24;
      rgb[2] = lit ? 0 : 24;
    }
  }
  return pixels;
}
#endif

}  // namespace

#ifdef GGX_HAVE_PNG

bool pngSupported() {
  return true;
}

std::vector<std::uint8_t> encodeDisplayPng(const DisplayFrame& frame, int scale,
                                           std::string& error) {
  scale = std::max(scale, 1);
  const std::vector<std::uint8_t> pixels = displayRgb(frame, scale);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(kDisplayColumns * scale);
  image.height = static_cast<png_uint_32>(kDisplayRows * scale);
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

std::vector<std::uint8_t> encodeDisplayPng(const DisplayFrame&, int, std::string& error) {
  error = "PNG pictures are not available: this build has no libpng";
  return {};
}

#endif

std::string writeDisplayPng(const std::string& path, const DisplayFrame& frame, int scale) {
  std::string error;
  const std::vector<std::uint8_t> bytes = encodeDisplayPng(frame, scale, error);
  if (bytes.empty()) return "cannot write " + path + ": " + error;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return "cannot write " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace ggx
