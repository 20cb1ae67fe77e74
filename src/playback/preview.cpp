#include "playback/preview.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ggx {
namespace {

constexpr char kLitMark[kPanelCount] = {'*', '0', 'X', '#'};

constexpr auto kColumns = static_cast<std::size_t>(kDisplayColumns);
constexpr auto kRowBytes = static_cast<std::size_t>(kBytesPerPanelRow);
/// A line end, the rule, 32 picture lines (96 pixels and " |"), the rule.
constexpr std::size_t kPictureSize =
    2 + 2 * (kColumns + 2) + static_cast<std::size_t>(kDisplayRows) * (kColumns + 4);

// Made on the stack: a preview is drawn after every field while it is on.
using Picture = std::array<char, kPictureSize>;

char* putLineEnd(char* out) {
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

char* putRule(char* out) {
  return putLineEnd(std::fill_n(out, kColumns, '-'));
}

// A panel row is whole bytes of its bitmap, columns from the lowest bit up.
char* putPanelRow(char* out, const DisplayFrame& frame, int panel, int row) {
  const PanelBitmap& bitmap = frame.panel(panel);
  const char marks[2] = {' ', kLitMark[panel - 1]};
  const std::size_t first = static_cast<std::size_t>(row) * kRowBytes;
  for (std::size_t byte = 0; byte < kRowBytes; ++byte, out += 8) {
    const unsigned bits = bitmap[first + byte];
    out[0] = marks[bits & 1u];
    out[1] = marks[(bits >> 1) & 1u];
    out[2] = marks[(bits >> 2) & 1u];
    out[3] = marks[(bits >> 3) & 1u];
    out[4] = marks[(bits >> 4) & 1u];
    out[5] = marks[(bits >> 5) & 1u];
    out[6] = marks[(bits >> 6) & 1u];
    out[7] = marks[(bits >> 7) & 1u];
  }
  return out;
}

Picture picture(const DisplayFrame& frame) {
  Picture text;
  char* out = putRule(putLineEnd(text.data()));
  for (int top : {1, 3}) {
    for (int row = 0; row < kPanelRows; ++row) {
      out = putPanelRow(out, frame, top, row);
      out = putPanelRow(out, frame, top + 1, row);
      *out++ = ' ';
      *out++ = '|';
      out = putLineEnd(out);
    }
  }
  putRule(out);
  return text;
}

}  // namespace

std::string previewText(const DisplayFrame& frame) {
  const Picture text = picture(frame);
  return std::string(text.data(), text.size());
}

void drawPreview(ConsoleServices& console, const DisplayFrame& frame) {
  const Picture text = picture(frame);
  console.print(std::string_view(text.data(), text.size()));
  console.waitMs(-1);
}

}  // namespace ggx
