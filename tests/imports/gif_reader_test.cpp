#include "imports/gif_reader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/child_process.h"

namespace ggx::seq {
namespace {

// A GIF made with giflib's encoder: a two-colour table (0 black, 1 white),
// colour 2 transparent where a frame asks for it.
class GifMaker {
 public:
  GifMaker(int width, int height) {
    int error = 0;
    gif_ = EGifOpen(&bytes_, write, &error);
    EGifSetGifVersion(gif_, true);
    GifColorType colours[4] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif_, width, height, 2, 0, map);
    GifFreeMapObject(map);
  }

  /// A frame: a rectangle of the canvas filled by `paint(x, y)` (a colour index).
  template <typename Paint>
  void frame(int left, int top, int width, int height, int disposal, int delayCs, bool transparent,
             Paint paint, bool interlace = false) {
    GraphicsControlBlock control{disposal, false, delayCs, transparent ? 2 : NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    EGifPutImageDesc(gif_, left, top, width, height, interlace, nullptr);
    std::vector<int> rows;
    if (interlace) {
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < height; y += step) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < height; ++y) rows.push_back(y);
    }
    for (const int y : rows) {
      std::vector<GifPixelType> line(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x)
        line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(paint(x, y));
      EGifPutLine(gif_, line.data(), width);
    }
  }

  std::string finish() {
    int error = 0;
    EGifCloseFile(gif_, &error);
    return bytes_;
  }

 private:
  static int write(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
  }

  std::string bytes_;
  GifFileType* gif_ = nullptr;
};

struct Frames {
  std::string problem;
  std::vector<DisplayFrame> frames;
  std::vector<int> delays;
};

Frames readAll(const std::string& bytes, tools::FitMode fit = tools::FitMode::Fit) {
  std::istringstream in(bytes);
  Frames result;
  result.problem = readGif(in, fit, 128, [&](const DisplayFrame& frame, int delay) {
    result.frames.push_back(frame);
    result.delays.push_back(delay);
  });
  return result;
}

// The display with the given 10-column-wide bars lit (bar b covers columns 10b to 10b+9).
DisplayFrame bars(std::initializer_list<int> lit) {
  DisplayFrame frame;
  for (const int bar : lit) {
    for (int y = 0; y < 32; ++y) {
      for (int x = 10 * bar; x < 10 * bar + 10; ++x) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

TEST(GifReader, FramesAreComposedAsTheirDisposalSays) {
  GifMaker gif(96, 32);
  const auto white = [](int, int) { return 1; };
  // Bar 0 stays (no disposal); bar 2 goes after its frame (background);
  // bar 4's frame is undone (previous); bar 6 (unspecified) stays.
  gif.frame(0, 0, 10, 32, DISPOSE_DO_NOT, 0, false, white);
  gif.frame(20, 0, 10, 32, DISPOSE_BACKGROUND, 1, false, white);
  gif.frame(40, 0, 10, 32, DISPOSE_PREVIOUS, 5, false, white);
  gif.frame(60, 0, 10, 32, DISPOSAL_UNSPECIFIED, 20, false, white);
  // A frame that is all transparent but for bar 8, interlaced.
  gif.frame(
      0, 0, 96, 32, DISPOSE_DO_NOT, 7, true, [](int x, int) { return x >= 80 && x < 90 ? 1 : 2; },
      true);
  // A black frame over bar 0 with a transparent hole: bar 0 goes dark.
  gif.frame(0, 0, 10, 32, DISPOSE_DO_NOT, 7, true, [](int, int) { return 0; });
  const Frames read = readAll(gif.finish());
  ASSERT_EQ(read.problem, "");
  const std::vector<DisplayFrame> expected = {
      bars({0}), bars({0, 2}), bars({0, 4}), bars({0, 6}), bars({0, 6, 8}), bars({6, 8}),
  };
  ASSERT_EQ(read.frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(read.frames[i], expected[i]) << "frame " << i + 1;
  EXPECT_EQ(read.delays, (std::vector<int>{0, 1, 5, 20, 7, 7}));
  EXPECT_EQ(gifFrameLengthMs(0), 100);
  EXPECT_EQ(gifFrameLengthMs(1), 100);
  EXPECT_EQ(gifFrameLengthMs(5), 50);
}

TEST(GifReader, LargerPicturesAreFittedFilledOrCropped) {
  // 192 x 128: the left half white, the right half black.
  GifMaker gif(192, 128);
  gif.frame(0, 0, 192, 128, DISPOSE_DO_NOT, 0, false, [](int x, int) { return x < 96 ? 1 : 0; });
  const std::string bytes = gif.finish();
  // fit: scaled by 4 to 48 x 32, centred: columns 24-47 lit.
  // fill: scaled by 2 to 96 x 64, the middle rows kept: columns 0-47 lit.
  // none: the middle 96 x 32: columns 0-47 of the display are picture columns 48-95.
  DisplayFrame fit, fill;
  for (int y = 0; y < 32; ++y) {
    for (int x = 24; x < 48; ++x) lightDisplayPixel(fit, y, x);
    for (int x = 0; x < 48; ++x) lightDisplayPixel(fill, y, x);
  }
  EXPECT_EQ(readAll(bytes, tools::FitMode::Fit).frames.at(0), fit);
  EXPECT_EQ(readAll(bytes, tools::FitMode::Fill).frames.at(0), fill);
  EXPECT_EQ(readAll(bytes, tools::FitMode::None).frames.at(0), fill);
}

TEST(GifReader, DamagedAndOversizedPicturesAreRefused) {
  GifMaker huge(9000, 10);
  huge.frame(0, 0, 1, 1, DISPOSE_DO_NOT, 0, false, [](int, int) { return 1; });
  GifMaker good(96, 32);
  good.frame(0, 0, 96, 32, DISPOSE_DO_NOT, 0, false, [](int x, int) { return x % 2; });
  const std::string whole = good.finish();
  const std::pair<std::string, std::string> cases[] = {
      {"not a picture at all", "not a GIF picture"},
      {huge.finish(), "the picture is 9000x10, more than ggx-seq reads"},
      {whole.substr(0, whole.size() / 2), "Failed to read"},
      {whole.substr(0, 13 + 12) + ";", "the GIF holds no pictures"},
  };
  for (const auto& [bytes, problem] : cases) {
    const std::string got = readAll(bytes).problem;
    EXPECT_NE(got.find(problem), std::string::npos) << "expected " << problem << ", got " << got;
  }
}

// An animation written by python3-pil, whose GIF writer crops each frame to
// what changed and picks transparency and disposal itself: a 12 x 12 square
// moving 20 columns a frame over a striped background, one frame wiping it.
TEST(GifReader, ReadsAnAnimationMadeByPillow) {
  testing::TempDir dir;
  const std::string script = R"(
import sys
from PIL import Image, ImageDraw
frames = []
for f in range(4):
    picture = Image.new("RGB", (96, 32), (0, 0, 0))
    draw = ImageDraw.Draw(picture)
    for y in range(0, 32, 4):
        draw.line([(0, y), (95, y)], fill=(0, 0, 255))
    if f < 3:
        draw.rectangle([20 * f, 10, 20 * f + 11, 21], fill=(255, 255, 0))
    frames.append(picture)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:],
               duration=[100, 200, 300, 400], disposal=2, loop=0)
)";
  dir.write("make.py", script);
  const testing::ChildResult made =
      testing::runChild("/usr/bin/python3", {"make.py", "moving.gif"}, dir.path(), "", 60);
  ASSERT_EQ(made.exitStatus, 0) << "python3-pil is needed (tools/prepare.sh installs it): "
                                << made.errors;
  std::istringstream in(dir.read("moving.gif"));
  Frames read;
  read.problem = readGif(in, tools::FitMode::None, 128, [&](const DisplayFrame& frame, int delay) {
    read.frames.push_back(frame);
    read.delays.push_back(delay);
  });
  ASSERT_EQ(read.problem, "");
  ASSERT_EQ(read.frames.size(), 4u);
  for (int f = 0; f < 4; ++f) {
    DisplayFrame expected;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 96; ++x) {
        const bool square = f < 3 && x >= 20 * f && x < 20 * f + 12 && y >= 10 && y < 22;
        if (square || y % 4 == 0) lightDisplayPixel(expected, y, x);
      }
    }
    EXPECT_EQ(read.frames[static_cast<std::size_t>(f)], expected) << "frame " << f + 1;
  }
  EXPECT_EQ(read.delays, (std::vector<int>{10, 20, 30, 40}));
}

}  // namespace
}  // namespace ggx::seq
