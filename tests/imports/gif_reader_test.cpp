#include "imports/gif_reader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "gif_maker.h"
#include "imports/picture_fit.h"
#include "support/child_process.h"

namespace ggx::seq {
namespace {

using testing::GifMaker;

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
    return true;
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
      {whole.substr(0, whole.size() - 2), "Failed to read"},  // cut inside the last image
      {whole.substr(0, 13 + 12) + ";", "the GIF holds no pictures"},
  };
  for (const auto& [bytes, problem] : cases) {
    const std::string got = readAll(bytes).problem;
    EXPECT_NE(got.find(problem), std::string::npos) << "expected " << problem << ", got " << got;
  }
}

TEST(GifReader, AFileMissingOnlyItsTrailerIsReadWhole) {
  GifMaker gif(96, 32);
  gif.frame(0, 0, 10, 32, DISPOSE_DO_NOT, 0, false, [](int, int) { return 1; });
  gif.frame(20, 0, 10, 32, DISPOSE_DO_NOT, 0, false, [](int, int) { return 1; });
  const std::string whole = gif.finish();
  ASSERT_EQ(whole.back(), ';');
  const Frames read = readAll(whole.substr(0, whole.size() - 1));
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.frames, (std::vector<DisplayFrame>{bars({0}), bars({0, 2})}));
}

// The count comes from the records alone; it must meet what the reading hands
// on, and stop where the reading would stop, with the same problem.
TEST(GifReader, CountingMeetsTheFramesAndProblemsOfTheReading) {
  GifMaker gif(96, 32);
  for (int f = 0; f < 5; ++f) {
    gif.frame(
        10 * f, 0, 10, 32, DISPOSE_PREVIOUS, f, f % 2 == 1,
        [](int x, int y) { return (x + y) % 3; }, f == 2);
  }
  const std::string whole = gif.finish();
  GifMaker noPixels(96, 32);
  noPixels.frame(0, 0, 10, 32, DISPOSE_DO_NOT, 0, false, [](int, int) { return 1; });
  noPixels.frame(0, 0, 4, 0, DISPOSE_DO_NOT, 0, false, [](int, int) { return 1; });
  const std::string files[] = {
      whole,
      whole.substr(0, whole.size() - 1),  // no trailer
      whole.substr(0, whole.size() - 2),  // cut inside the last image
      whole.substr(0, whole.size() / 2),
      whole.substr(0, 13 + 12) + ";",  // the screen alone
      noPixels.finish(),
      "not a picture at all",
  };
  for (const std::string& bytes : files) {
    const Frames read = readAll(bytes);
    std::istringstream in(bytes);
    std::uint64_t count = 0;
    const std::string problem = countGifFrames(in, 100, count);
    EXPECT_EQ(problem, read.problem) << bytes.size();
    if (read.problem.empty()) {
      EXPECT_EQ(count, read.frames.size()) << bytes.size();
    }
  }
  std::istringstream in(whole);
  std::uint64_t count = 0;
  EXPECT_EQ(countGifFrames(in, 3, count), "");
  EXPECT_EQ(count, 3u);
}

/// A random area of at least one pixel inside a width x height picture.
tools::PictureRect randomArea(std::mt19937& random, int width, int height) {
  const int left = static_cast<int>(random() % static_cast<unsigned>(width));
  const int top = static_cast<int>(random() % static_cast<unsigned>(height));
  return {left, top, left + 1 + static_cast<int>(random() % static_cast<unsigned>(width - left)),
          top + 1 + static_cast<int>(random() % static_cast<unsigned>(height - top))};
}

TEST(PictureFit, RefittingTheChangedAreaGivesWhatFittingAnewGives) {
  // Random pictures of sizes that scale by whole, fractional and sub-pixel
  // steps, each changed in a random area, for every fit, on the whole display
  // and on the drawing areas of one and two panels.
  std::mt19937 random(7);
  const std::pair<int, int> sizes[] = {{96, 32}, {500, 170}, {1000, 90}, {40, 300}, {61, 13}};
  for (const auto& [width, height] : sizes) {
    for (const auto& [mode, drawing] :
         {std::pair{tools::FitMode::Fit, seq::DrawingArea{}},
          std::pair{tools::FitMode::Fill, seq::DrawingArea{}},
          std::pair{tools::FitMode::None, seq::DrawingArea{}},
          std::pair{tools::FitMode::Fit, seq::DrawingArea{48, 16}},
          std::pair{tools::FitMode::Fill, seq::DrawingArea{96, 16}}}) {
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height) * 4);
      for (std::uint8_t& byte : rgba) byte = static_cast<std::uint8_t>(random() % 256);
      DisplayFrame shown = tools::fitPicture(rgba, width, height, mode, 128, drawing);
      for (int turn = 0; turn < 20; ++turn) {
        const tools::PictureRect area = randomArea(random, width, height);
        const std::uint8_t value = static_cast<std::uint8_t>(random() % 2 == 0 ? 0 : 255);
        for (int y = area.top; y < area.bottom; ++y) {
          for (int x = area.left; x < area.right; ++x) {
            std::fill_n(&rgba[static_cast<std::size_t>(y * width + x) * 4], 4, value);
          }
        }
        shown = tools::refitPicture(rgba, width, height, mode, 128, area, shown, drawing);
        ASSERT_EQ(shown, tools::fitPicture(rgba, width, height, mode, 128, drawing))
            << width << "x" << height << " " << seq::describeArea(drawing) << " turn " << turn;
      }
    }
  }
}

TEST(PictureFit, ALightnessPictureFitsAsItsOpaqueOrClearRgbaPictureDoes) {
  // A GIF's canvas: every pixel opaque or clear, given by its brightest
  // channel alone (0 where clear). Thresholds at the edges and in between,
  // and sizes whose boxes hold one pixel to thousands; 8192 rows make boxes
  // of 256 rows on the whole display, and of 512 on a panel's area, past the
  // 257 a column's 16-bit sum takes.
  std::mt19937 random(11);
  const std::pair<int, int> sizes[] = {{96, 32},  {500, 170}, {1000, 90},
                                       {40, 300}, {61, 13},   {30, 8192}};
  for (const auto& [width, height] : sizes) {
    const auto pixels = static_cast<std::size_t>(width * height);
    std::vector<std::uint8_t> rgba(pixels * 4);
    std::vector<std::uint8_t> lightness(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      const bool opaque = random() % 4 != 0;
      // Few levels, so that many boxes' means land on a threshold exactly.
      for (int c = 0; c < 3; ++c)
        rgba[i * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(random() % 3 * 64);
      rgba[i * 4 + 3] = opaque ? 255 : 0;
      lightness[i] =
          opaque ? std::max({rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]}) : std::uint8_t{0};
    }
    for (const tools::FitMode mode :
         {tools::FitMode::Fit, tools::FitMode::Fill, tools::FitMode::None}) {
      for (const int threshold : {1, 64, 96, 128, 255}) {
        const tools::PictureRect all{0, 0, width, height};
        EXPECT_EQ(tools::refitLightness(lightness, width, height, mode, threshold, all, {}),
                  tools::fitPicture(rgba, width, height, mode, threshold))
            << width << "x" << height << " threshold " << threshold;
      }
    }
    // Refitted after changes to random areas, on the whole display and on a panel's area.
    for (const seq::DrawingArea drawing : {seq::DrawingArea{}, seq::DrawingArea{48, 16}}) {
      DisplayFrame shown = tools::fitPicture(rgba, width, height, tools::FitMode::Fit, 96, drawing);
      for (int turn = 0; turn < 10; ++turn) {
        const tools::PictureRect area = randomArea(random, width, height);
        const auto value = static_cast<std::uint8_t>(random() % 3 * 64);
        for (int y = area.top; y < area.bottom; ++y) {
          for (int x = area.left; x < area.right; ++x) {
            const auto i = static_cast<std::size_t>(y * width + x);
            std::fill_n(&rgba[i * 4], 3, value);
            rgba[i * 4 + 3] = 255;
            lightness[i] = value;
          }
        }
        shown = tools::refitLightness(lightness, width, height, tools::FitMode::Fit, 96, area,
                                      shown, drawing);
        ASSERT_EQ(shown, tools::fitPicture(rgba, width, height, tools::FitMode::Fit, 96, drawing))
            << width << "x" << height << " " << seq::describeArea(drawing) << " turn " << turn;
      }
    }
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
    return true;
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
