#include "link/display.h"

#include <algorithm>

namespace ggx {

std::optional<PixelLocation> locatePixel(int y, int x) {
  if (y < 0 || y >= kDisplayRows || x < 0 || x >= kDisplayColumns) return std::nullopt;
  const int panel = 1 + (x >= kPanelColumns ? 1 : 0) + (y >= kPanelRows ? 2 : 0);
  return PixelLocation{panel, y % kPanelRows, x % kPanelColumns};
}

void lightPixel(PanelBitmap& bitmap, int row, int column) {
  const int p = row * kPanelColumns + column;
  bitmap[static_cast<std::size_t>(p / 8)] |= static_cast<std::uint8_t>(1u << (p % 8));
}

bool testPixel(const PanelBitmap& bitmap, int row, int column) {
  const int p = row * kPanelColumns + column;
  return (bitmap[static_cast<std::size_t>(p / 8)] >> (p % 8)) & 1u;
}

void lightDisplayPixel(DisplayFrame& frame, int y, int x) {
  if (const auto at = locatePixel(y, x)) lightPixel(frame.panel(at->panel), at->row, at->column);
}

void unpackInto(const PanelBitmap& bitmap, PixelMap& map) {
  for (std::size_t i = 0; i < bitmap.size(); ++i) {
    for (std::size_t k = 0; k < 8; ++k) {
      if ((bitmap[i] >> k) & 1u) map[8 * i + k] = 1;
    }
  }
}

PanelBitmap pack(const PixelMap& map) {
  PanelBitmap bitmap{};
  for (std::size_t i = 0; i < bitmap.size(); ++i) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < 8; ++k) byte += static_cast<unsigned>(map[8 * i + k]) << k;
    bitmap[i] = static_cast<std::uint8_t>(byte);
  }
  return bitmap;
}

int effectivePanelCount(int panelCount) {
  return std::clamp(panelCount, 1, kPanelCount);
}

}  // namespace ggx
