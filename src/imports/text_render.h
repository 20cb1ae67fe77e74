// Text to display frames: a message drawn with a real font (any font FreeType
// reads: TrueType, OpenType, or bitmap fonts such as BDF and PCF), one pixel
// per display pixel, then scrolled across the display or shown standing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/drawing_area.h"
#include "link/display.h"

namespace ggx::seq {

// The font used when none is named: platform/default_font.h.
inline constexpr int kDefaultTextSize = 24;

/// The most text read for drawing, in bytes: a line is drawn at most a
/// million pixels long, room for no more than a million characters of a
/// pixel or more, of up to four bytes each. More is refused unread.
inline constexpr std::size_t kMostTextBytes = 4'000'000;

enum class ScrollDirection { Left, Right, Up, Down, None };

/// "left", "right", "up", "down", "none" as the --direction option spells them.
bool parseScrollDirection(std::string_view text, ScrollDirection& direction);

/// A drawn message: `width` x `height` pixels, one byte each (1 lit), rows top down.
struct TextPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> lit;
  /// What the drawing needed: the widest line's advance and the ink's height
  /// (stacked: all lines'), which the display may be too small for.
  int neededWidth = 0;
  int neededHeight = 0;
  /// The characters the font has no glyph for (drawn as its missing-glyph
  /// box), each once, in the order met.
  std::u32string missing;
  bool at(int y, int x) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           lit[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)] != 0;
  }
};

/// Draws UTF-8 text with the font at `pixelSize` (the font's em in pixels).
/// On one line (`stacked` false; the text's lines joined by three blanks)
/// the picture is as high as `area` (32 rows for the whole display) with the
/// ink centred between top and bottom; stacked, the lines lie one under
/// another, each centred across the area's columns.
/// Every size is bounded before anything is allocated: a line (or the
/// stacked lines) of at most 1000000 pixels, glyphs of at most 4096 pixels a
/// side. Returns the problem (a font that cannot be read, text too long,
/// glyphs too large), empty on success.
std::string drawText(std::string_view utf8, const std::string& fontPath, int pixelSize,
                     bool stacked, TextPicture& picture, const DrawingArea& area = {});

/// Warnings for a picture the display does not show as written: characters
/// the font lacks, and text clipped because it is wider or taller than the
/// area in a direction it does not scroll. Empty when it shows whole.
std::vector<std::string> textWarnings(const TextPicture& picture, ScrollDirection direction,
                                      const DrawingArea& area = {});

/// The frames that move the picture across the area `speed` pixels a
/// frame, from its first column (or row) entering to its last one leaving
/// (the first frame shows `speed` of them, at most the display's width or
/// height, so that every scroll makes at least one frame); standing, `standingFrames` frames of the
/// picture centred. The display outside the area stays dark. Made one at a
/// time; `onFrame` returns false to stop.
void scrollFrames(const TextPicture& picture, ScrollDirection direction, int speed,
                  int standingFrames, const std::function<bool(const DisplayFrame&)>& onFrame,
                  const DrawingArea& area = {});

/// The bytes of the frames scrollFrames makes, as a sequence file holds them
/// at `frameLengthMs` each, counted without making them.
std::uint64_t scrollBytes(const TextPicture& picture, ScrollDirection direction, int speed,
                          int standingFrames, int frameLengthMs, const DrawingArea& area = {});

/// How many frames scrollFrames makes, counted without making them.
std::int64_t scrollFrameCount(const TextPicture& picture, ScrollDirection direction, int speed,
                              int standingFrames, const DrawingArea& area = {});

}  // namespace ggx::seq
