/*
 * Draws the built-in test sequences, working each frame out from its index and the drawing area,
 * so no state carries over from one frame to the next. The table in patterns() settles which names
 * exist and their default lengths; patternFrameCount looks a name up there, and makePattern uses
 * the result both to refuse unknown names and to bound its loop. Frames go to the caller's
 * callback as they are drawn, and the overload that returns a vector gathers them through the same
 * path. The picture from panelNumbers serves both the standing pattern and the scrolling one.
 */
#include "imports/patterns.h"

#include <array>

namespace ggx::seq {
namespace {

// 5 x 7 digits 1 to 4, drawn at twice their size.
constexpr std::array<std::array<std::string_view, 7>, 4> kDigits = {{
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
}};
constexpr int kDigitScale = 2;
constexpr int kDigitTop = 1;
constexpr int kDigitLeft = (kPanelColumns - 5 * kDigitScale) / 2;
constexpr int kCornerMark = 3;

// The pixel must lie on the display, because the location is dereferenced without a test.
bool litIn(const DisplayFrame& frame, int y, int x) {
  const auto at = locatePixel(y, x);
  return testPixel(frame.panel(at->panel), at->row, at->column);
}

DisplayFrame chequer(int k, const DrawingArea& area) {
  DisplayFrame frame;
  for (int y = 0; y < area.rows; ++y) {
    for (int x = 0; x < area.columns; ++x) {
      if ((x + y + k) % 2 == 0) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

DisplayFrame bar(int k, const DrawingArea& area) {
  DisplayFrame frame;
  for (int y = 0; y < area.rows; ++y) lightDisplayPixel(frame, y, k % area.columns);
  return frame;
}

// Where a point moving one step a frame from 0, turning back at 0 and at
// `size` - 1, stands after `k` steps.
int bounced(int k, int size) {
  // The two end points are visited once per round trip, hence size - 1: for size 4 the period is 6
  // and the positions run 0, 1, 2, 3, 2, 1, 0.
  const int period = 2 * (size - 1);
  const int at = k % period;
  return at < size ? at : period - at;
}

// A pixel that runs diagonally and turns back at every edge of the area.
DisplayFrame bounce(int k, const DrawingArea& area) {
  DisplayFrame frame;
  // Row and column turn back independently, each with the period of its own side.
  lightDisplayPixel(frame, bounced(k, area.rows), bounced(k, area.columns));
  return frame;
}

// The panel-number picture moving left one column a frame, coming back in on
// the right, and standing in its place in the last frame. Rolled left, each panel's entering edge
// carries exactly the column that whole frames would show there next, so both ways of playing it
// end with the same picture.
DisplayFrame scroll(int k, int frames, const DrawingArea& area) {
  const DisplayFrame picture = panelNumbers();
  const int columns = area.columns;
  DisplayFrame frame;
  for (int y = 0; y < area.rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      // The shift k + 1 - frames is 0 in the last frame and negative before it, so the remainder
      // can be negative; adding columns and reducing again brings it into range. With 96 columns
      // and 96 frames, x = 0 at k = 0 gives -95, then 1.
      const int from = ((x + k + 1 - frames) % columns + columns) % columns;
      if (litIn(picture, y, from)) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

const PatternInfo* findPattern(std::string_view name) {
  for (const PatternInfo& info : patterns()) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

}  // namespace

DisplayFrame panelNumbers() {
  DisplayFrame frame;
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    PanelBitmap& bitmap = frame.panel(panel);
    // Panels count from 1 and glyphs from 0; kDigits has four entries, so kPanelCount must not
    // exceed 4.
    const auto& glyph = kDigits[static_cast<std::size_t>(panel - 1)];
    for (int gy = 0; gy < 7; ++gy) {
      for (int gx = 0; gx < 5; ++gx) {
        if (glyph[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)] != '#') continue;
        for (int sy = 0; sy < kDigitScale; ++sy) {
          for (int sx = 0; sx < kDigitScale; ++sx) {
            lightPixel(bitmap, kDigitTop + gy * kDigitScale + sy,
                       kDigitLeft + gx * kDigitScale + sx);
          }
        }
      }
    }
    for (int i = 0; i < kCornerMark; ++i) {
      for (int row : {0, kPanelRows - 1}) {
        lightPixel(bitmap, row, i);
        lightPixel(bitmap, row, kPanelColumns - 1 - i);
      }
      for (int column : {0, kPanelColumns - 1}) {
        lightPixel(bitmap, i, column);
        lightPixel(bitmap, kPanelRows - 1 - i, column);
      }
    }
  }
  return frame;
}

const std::vector<PatternInfo>& patterns() {
  static const std::vector<PatternInfo> list = {
      {"panels", "each panel's number and corner marks, standing still", 4, false},
      {"chequer", "a one-pixel chequerboard that inverts every frame", 8, false},
      {"bar", "a full-height bar moving right one column a frame", 96, true},
      {"bounce", "one pixel running diagonally, turning back at the edges", 192, true},
      {"scroll", "the panel numbers moving left one column a frame", 96, true},
  };
  return list;
}

std::optional<int> patternFrameCount(std::string_view name, int frames, const DrawingArea& area) {
  const PatternInfo* info = findPattern(name);
  if (info == nullptr) return std::nullopt;
  if (frames > 0) return frames;
  // Multiplying before dividing keeps the integer ratio from rounding to 0: a default of 96 on
  // half the display's columns gives 48.
  return info->acrossColumns ? info->defaultFrames * area.columns / kDisplayColumns
                             : info->defaultFrames;
}

bool makePattern(std::string_view name, int frames,
                 const std::function<bool(const DisplayFrame&)>& onFrame, const DrawingArea& area) {
  const std::optional<int> count = patternFrameCount(name, frames, area);
  if (!count) return false;
  const DisplayFrame numbers = panelNumbers();
  for (int k = 0; k < *count; ++k) {
    // The last branch tests no name: it relies on the lookup above having refused unknown ones, so
    // a pattern added to the table needs its own branch here or it is drawn as scroll.
    const DisplayFrame frame = name == "panels"    ? numbers
                               : name == "chequer" ? chequer(k, area)
                               : name == "bar"     ? bar(k, area)
                               : name == "bounce"  ? bounce(k, area)
                                                   : scroll(k, *count, area);
    // Stopping early still returns true; false is kept for an unknown name.
    if (!onFrame(frame)) break;
  }
  return true;
}

std::optional<std::vector<DisplayFrame>> makePattern(std::string_view name, int frames) {
  std::vector<DisplayFrame> out;
  if (!makePattern(name, frames, [&](const DisplayFrame& frame) {
        out.push_back(frame);
        return true;
      })) {
    return std::nullopt;
  }
  return out;
}

}  // namespace ggx::seq
