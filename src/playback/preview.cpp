#include "playback/preview.h"

namespace ggx {
namespace {

constexpr char kLitMark[kPanelCount] = {'*', '0', 'X', '#'};

void appendPanelRow(std::string& text, const DisplayFrame& frame, int panel, int row) {
  for (int column = 0; column < kPanelColumns; ++column) {
    text += testPixel(frame.panel(panel), row, column) ? kLitMark[panel - 1] : ' ';
  }
}

}  // namespace

std::string previewText(const DisplayFrame& frame) {
  const std::string rule = std::string(kDisplayColumns, '-') + "\r\n";
  std::string text = "\r\n" + rule;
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
