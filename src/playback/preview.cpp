#include "playback/preview.h"

namespace ggx {
namespace {

constexpr char kLitMark[kPanelCount] = {'*', '0', 'X', '#'};

// A panel row is whole bytes of its bitmap, columns from the lowest bit up;
// the row is made whole and appended at once, since a preview is drawn after
// every field while it is on.
void appendPanelRow(std::string& text, const DisplayFrame& frame, int panel, int row) {
  const PanelBitmap& bitmap = frame.panel(panel);
  const char mark = kLitMark[panel - 1];
  constexpr auto kRowBytes = static_cast<std::size_t>(kBytesPerPanelRow);
  char line[kRowBytes * 8];
  const std::size_t first = static_cast<std::size_t>(row) * kRowBytes;
  for (std::size_t byte = 0; byte < kRowBytes; ++byte) {
    for (std::size_t bit = 0; bit < 8; ++bit) {
      line[byte * 8 + bit] = (bitmap[first + byte] >> bit) & 1u ? mark : ' ';
    }
  }
  text.append(line, sizeof line);
}

}  // namespace

std::string previewText(const DisplayFrame& frame) {
  const std::string rule = std::string(kDisplayColumns, '-') + "\r\n";
  std::string text;
  text.reserve(2 + 2 * rule.size() + static_cast<std::size_t>(kDisplayRows * (kDisplayColumns + 4)));
  text += "\r\n" + rule;
  for (int top : {1, 3}) {
    for (int row = 0; row < kPanelRows; ++row) {
      appendPanelRow(text, frame, top, row);
      appendPanelRow(text, frame, top + 1, row);
      text += " |\r\n";
    }
  }
  text += rule;
  return text;
}

void drawPreview(ConsoleServices& console, const DisplayFrame& frame) {
  console.print(previewText(frame));
  console.waitMs(-1);
}

}  // namespace ggx
