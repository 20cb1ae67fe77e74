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

bool litIn(const DisplayFrame& frame, int y, int x) {
  const auto at = locatePixel(y, x);
  return testPixel(frame.panel(at->panel), at->row, at->column);
}

std::vector<DisplayFrame> chequer(int frames) {
  std::vector<DisplayFrame> out(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    for (int y = 0; y < kDisplayRows; ++y) {
      for (int x = 0; x < kDisplayColumns; ++x) {
        if ((x + y + k) % 2 == 0) lightDisplayPixel(out[static_cast<std::size_t>(k)], y, x);
      }
    }
  }
  return out;
}

std::vector<DisplayFrame> bar(int frames) {
  std::vector<DisplayFrame> out(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    for (int y = 0; y < kDisplayRows; ++y) {
      lightDisplayPixel(out[static_cast<std::size_t>(k)], y, k % kDisplayColumns);
    }
  }
  return out;
}

// A pixel that runs diagonally and turns back at every edge of the display.
std::vector<DisplayFrame> bounce(int frames) {
  std::vector<DisplayFrame> out(static_cast<std::size_t>(frames));
  int x = 0, y = 0, dx = 1, dy = 1;
  for (int k = 0; k < frames; ++k) {
    lightDisplayPixel(out[static_cast<std::size_t>(k)], y, x);
    if (x + dx < 0 || x + dx >= kDisplayColumns) dx = -dx;
    if (y + dy < 0 || y + dy >= kDisplayRows) dy = -dy;
    x += dx;
    y += dy;
  }
  return out;
}

std::vector<DisplayFrame> still(int frames) {
  return std::vector<DisplayFrame>(static_cast<std::size_t>(frames), panelNumbers());
}

// The panel-number picture moving left one column a frame, coming back in on
// the right, and standing in its place in the last frame. Rolled left, each panel's entering edge
// carries exactly the column that whole frames would show there next, so both ways of playing it
// end with the same picture.
std::vector<DisplayFrame> scroll(int frames) {
  const DisplayFrame picture = panelNumbers();
  std::vector<DisplayFrame> out(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    for (int y = 0; y < kDisplayRows; ++y) {
      for (int x = 0; x < kDisplayColumns; ++x) {
        const int from =
            ((x + k + 1 - frames) % kDisplayColumns + kDisplayColumns) % kDisplayColumns;
        if (litIn(picture, y, from)) {
          lightDisplayPixel(out[static_cast<std::size_t>(k)], y, x);
        }
      }
    }
  }
  return out;
}

}  // namespace

DisplayFrame panelNumbers() {
  DisplayFrame frame;
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    PanelBitmap& bitmap = frame.panel(panel);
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
      {"panels", "each panel's number and corner marks, standing still", 4},
      {"chequer", "a one-pixel chequerboard that inverts every frame", 8},
      {"bar", "a full-height bar moving right one column a frame", 96},
      {"bounce", "one pixel running diagonally, turning back at the edges", 192},
      {"scroll", "the panel numbers moving left one column a frame", 96},
  };
  return list;
}

std::optional<std::vector<DisplayFrame>> makePattern(std::string_view name, int frames) {
  for (const PatternInfo& info : patterns()) {
    if (info.name != name) continue;
    if (frames <= 0) frames = info.defaultFrames;
    if (name == "panels") return still(frames);
    if (name == "chequer") return chequer(frames);
    if (name == "bar") return bar(frames);
    if (name == "bounce") return bounce(frames);
    return scroll(frames);
  }
  return std::nullopt;
}

}  // namespace ggx::seq
