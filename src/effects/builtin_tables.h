// The pictures built into the program: the countdown's digit font and the two
// banner pictures ("Christmas" with d and h, "Countdown" with m and s), which are
// both the start-up picture of panels 2 and 1 and the countdown's drawing surfaces.
#pragma once

#include <array>
#include <cstdint>

#include "link/display.h"

namespace ggx {

inline constexpr int kGlyphRows = 7;
inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphCells = kGlyphRows * kGlyphColumns;

/// One digit, 7 rows of 5 cells in row order (cell = row * 5 + column), 1 lit, 0 dark.
using DigitGlyph = std::array<std::uint8_t, kGlyphCells>;

/// The glyphs of the digits 0 to 9, indexed by the digit.
using DigitFont = std::array<DigitGlyph, 10>;

/// The font as built into the program.
extern const DigitFont kDigitFont;

/// "Christmas" on rows 0 to 6, a small d (columns 22-25) and h (columns 43-46) below.
extern const PanelBitmap kChristmasBanner;

/// "Countdown" on rows 0 to 6, a small m (columns 16-22) and s (columns 41-44) below.
extern const PanelBitmap kCountdownBanner;

/// What the countdown draws with and into; it lives for the whole run.
struct CountdownTables {
  DigitFont digitFont{};
  /// Panel 1's countdown picture: days and hours are drawn into it.
  PixelMap christmasBanner{};
  /// Panel 2's countdown picture: minutes and seconds are drawn into it.
  PixelMap countdownBanner{};
  /// The earliest moment counted down to, midnight starting 25 December 2009
  /// local time, as a day serial (days since 30 December 1899). From 2010 on
  /// each year counts to its own Christmas (countdownTargetFor).
  double countdownTarget = 40172;
};

/// Start-up load: the font into `tables`; the Countdown banner into frame panel 1
/// and `countdownBanner`, then the Christmas banner into frame panel 2 and
/// `christmasBanner`. PixelMap entries of dark pixels keep their values.
void loadBuiltInTables(DisplayFrame& frame, CountdownTables& tables);

}  // namespace ggx
