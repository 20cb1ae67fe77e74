// The picture model: one panel's picture (PanelBitmap), the four panels of the
// 96 x 32 display (DisplayFrame) and the byte-per-pixel drawing surface
// (PixelMap). Plain data; nothing here writes anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ggx {

inline constexpr int kPanelColumns = 48;
inline constexpr int kPanelRows = 16;
inline constexpr int kDisplayColumns = 96;
inline constexpr int kDisplayRows = 32;
inline constexpr int kPanelCount = 4;
inline constexpr int kPanelBytes = kPanelColumns * kPanelRows / 8;
inline constexpr int kBytesPerPanelRow = kPanelColumns / 8;

/// One panel, 1 bit per pixel, row-major: pixel p = row * 48 + column lives in
/// byte p / 8 at bit p % 8 (bit 0 is the leftmost of the byte's eight pixels).
using PanelBitmap = std::array<std::uint8_t, kPanelBytes>;
static_assert(sizeof(PanelBitmap) == 96);

/// One panel, one byte per pixel (0 dark, 1 lit), index row * 48 + column.
using PixelMap = std::array<std::uint8_t, kPanelColumns * kPanelRows>;
static_assert(sizeof(PixelMap) == 768);

/// The four panels: 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right.
struct DisplayFrame {
  std::array<PanelBitmap, kPanelCount> panels{};

  /// Panel by its number, 1 to 4.
  PanelBitmap& panel(int number) { return panels[static_cast<std::size_t>(number - 1)]; }
  const PanelBitmap& panel(int number) const {
    return panels[static_cast<std::size_t>(number - 1)];
  }

  void clear() { panels = {}; }

  friend bool operator==(const DisplayFrame&, const DisplayFrame&) = default;
};

/// Where a display pixel lies: panel 1 to 4, panel row 0 to 15, column 0 to 47.
struct PixelLocation {
  int panel = 0;
  int row = 0;
  int column = 0;
  friend bool operator==(const PixelLocation&, const PixelLocation&) = default;
};

/// The panel position of display pixel (y, x); nothing when it lies off the display.
std::optional<PixelLocation> locatePixel(int y, int x);

void lightPixel(PanelBitmap& bitmap, int row, int column);
bool testPixel(const PanelBitmap& bitmap, int row, int column);

/// Lights display pixel (y, x) in the frame; a pixel off the display lights nothing.
void lightDisplayPixel(DisplayFrame& frame, int y, int x);

/// Sets the PixelMap entry of every lit bitmap pixel to 1; dark pixels keep their entry.
void unpackInto(const PanelBitmap& bitmap, PixelMap& map);

/// Packs a PixelMap (entries 0 or 1) into PanelBitmap layout.
PanelBitmap pack(const PixelMap& map);

/// The panel count whole-frame playback acts on: 0 or less acts as 1, above 4 as 4.
int effectivePanelCount(int panelCount);

}  // namespace ggx
