// ggx-seq's text: any text drawn with any font at any size, measured against
// the frame limit and scrolled. The first five bytes choose as the options do:
// the direction, the size (4 to 256), the speed (1 to 96), the standing
// frames, and the font: the default font, or (an odd fifth byte) a font file
// of the bytes that follow, their count in the next two bytes (little end
// first), as FreeType reads any (BDF, PCF, TrueType, ...). The rest is the
// text. Nothing may be allocated past the bounds drawText promises (the
// short fuzz runs cap every allocation); a picture drawn keeps them, and the
// frames made are as many as counted.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "imports/frame_limit.h"
#include "imports/text_render.h"
#include "platform/default_font.h"

namespace {

using ggx::fuzz::check;
namespace seq = ggx::seq;

// The longest picture side drawText draws.
constexpr int kMaxPictureSide = 1'000'000;
// Frames made per input: enough to see the first ones move, few enough to keep a run quick.
constexpr std::int64_t kFramesMade = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ggx::fuzz::MemoryFile fontFile("font");
  if (size < 5) return 0;
  const auto direction = static_cast<seq::ScrollDirection>(data[0] % 5);
  const int pixelSize = 4 + data[1] % 253;
  const int speed = 1 + data[2] % 96;
  const int standing = 1 + data[3] * 3922;  // up to 1000000, as --frames
  std::string font = ggx::defaultFontFile();
  std::size_t at = 5;
  if ((data[4] & 1u) != 0) {
    if (size < 7) return 0;
    const std::size_t length = std::min<std::size_t>(data[5] | (data[6] << 8), size - 7);
    font = fontFile.put(data + 7, length);
    at = 7 + length;
  }
  const std::string_view text(reinterpret_cast<const char*>(data + at), size - at);

  const bool stacked =
      direction != seq::ScrollDirection::Left && direction != seq::ScrollDirection::Right;
  seq::TextPicture picture;
  const std::string problem = seq::drawText(text, font, pixelSize, stacked, picture);
  if (!problem.empty()) return 0;
  check(picture.width >= 1 && picture.height >= 1, "a drawn picture has pixels");
  check(picture.width <= kMaxPictureSide && picture.height <= kMaxPictureSide,
        "a drawn picture within the bound");
  check(picture.lit.size() ==
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
        "a picture's pixels as many as its size says");
  check(stacked ? picture.width == ggx::kDisplayColumns : picture.height == ggx::kDisplayRows,
        "a picture as wide as the display stacked, as high on one line");
  check(picture.neededWidth >= 1 && picture.neededHeight >= 0, "the needed size is a size");
  seq::textWarnings(picture, direction);

  const std::int64_t count = seq::scrollFrameCount(picture, direction, speed, standing);
  check(count >= 1, "text makes at least one frame");
  if (!seq::frameLimitProblem("the scrolling text", static_cast<std::uint64_t>(count),
                              seq::kDefaultFrameLimit)
           .empty()) {
    return 0;
  }
  std::int64_t made = 0;
  seq::scrollFrames(picture, direction, speed, standing, [&](const ggx::DisplayFrame&) {
    ++made;
    return made < kFramesMade;
  });
  check(made == std::min(count, kFramesMade), "as many frames made as counted");
  return 0;
}
