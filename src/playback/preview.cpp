#include "playback/preview.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ggx {
namespace {

constexpr char kLitMark[kPanelCount] = {'*', '0', 'X', '#'};

constexpr auto kColumns = static_cast<std::size_t>(kDisplayColumns);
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

Picture picture(const DisplayFrame& frame) {
  // Each panel's pixels one to an entry, unpacked once for all its rows.
  std::array<PixelMap, kPanelCount> pixels{};
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    unpackInto(frame.panel(panel), pixels[static_cast<std::size_t>(panel - 1)]);
  }
  const auto putPanelRow = [&pixels](char* out, int panel, int row) {
    const char marks[2] = {' ', kLitMark[panel - 1]};
    const auto* lit = pixels[static_cast<std::size_t>(panel - 1)].data() +
                      static_cast<std::size_t>(row * kPanelColumns);
    return std::transform(lit, lit + kPanelColumns, out,
                          [&marks](std::uint8_t on) { return marks[on]; });
  };

  Picture text;
  char* out = putRule(putLineEnd(text.data()));
  for (int top : {1, 3}) {
    for (int row = 0; row < kPanelRows; ++row) {
      out = putPanelRow(out, top, row);
      out = putPanelRow(out, top + 1, row);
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
