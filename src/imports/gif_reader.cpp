#include "imports/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ggx::seq {
namespace {

int readFromStream(GifFileType* gif, GifByteType* into, int count) {
  auto* in = static_cast<std::istream*>(gif->UserData);
  in->read(reinterpret_cast<char*>(into), count);
  return static_cast<int>(in->gcount());
}

// Closes the GIF however the reading ends.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

std::string gifProblem(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "damaged GIF data (error " + std::to_string(code) + ")";
}

// The order of the rows of an interlaced image: every 8th from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
std::vector<int> rowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  const int starts[] = {0, 4, 2, 1};
  const int steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = starts[pass]; y < height; y += steps[pass]) rows.push_back(y);
  }
  return rows;
}

// The part of the canvas a frame's image covers.
tools::PictureRect imageArea(const GifImageDesc& image, int width, int height) {
  const tools::PictureRect area{std::max(image.Left, 0), std::max(image.Top, 0),
                                std::min(image.Left + std::max(image.Width, 0), width),
                                std::min(image.Top + std::max(image.Height, 0), height)};
  // A frame wholly off the canvas covers nothing: no side may run backwards.
  return area.empty() ? tools::PictureRect{} : area;
}

// The smallest rectangle holding both.
tools::PictureRect joined(const tools::PictureRect& a, const tools::PictureRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Copies the pixels of `area` between the canvas and a buffer of that area alone.
void copyArea(std::vector<std::uint8_t>& canvas, int width, const tools::PictureRect& area,
              std::vector<std::uint8_t>& saved, bool save) {
  const auto rowBytes = static_cast<std::size_t>(area.right - area.left);
  if (save) saved.resize(rowBytes * static_cast<std::size_t>(area.bottom - area.top));
  for (int y = area.top; y < area.bottom; ++y) {
    std::uint8_t* row = &canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(area.left)];
    std::uint8_t* copy = &saved[static_cast<std::size_t>(y - area.top) * rowBytes];
    if (save) {
      std::copy_n(row, rowBytes, copy);
    } else {
      std::copy_n(copy, rowBytes, row);
    }
  }
}

/// What an index paints: the lightness of its colour (its brightest
/// channel: painted pixels are opaque), or kLeavesPixel for the transparent
/// index and any past the colour table, which leave the canvas as it was.
constexpr std::int16_t kLeavesPixel = -1;
std::array<std::int16_t, 256> paintedLightness(const ColorMapObject& colours, int transparent) {
  std::array<std::int16_t, 256> lightness{};
  lightness.fill(kLeavesPixel);
  for (int i = 0; i < std::min(colours.ColorCount, 256); ++i) {
    const GifColorType& colour = colours.Colors[i];
    lightness[static_cast<std::size_t>(i)] = std::max({colour.Red, colour.Green, colour.Blue});
  }
  if (transparent >= 0 && transparent < 256) {
    lightness[static_cast<std::size_t>(transparent)] = kLeavesPixel;
  }
  return lightness;
}

}  // namespace

int gifFrameLengthMs(int delayCs) {
  return delayCs < 2 ? 100 : delayCs * 10;
}

namespace {

// One walk through a GIF's records, the same for counting its frames and for
// reading them, so that both meet the same frames and the same problems.
// `onScreen(width, height)` is called once the screen is known to be within
// bounds; `onImage(image, colours, control)` for each image that passes the
// checks, and must read or skip the image's data. Each returns a problem
// (ending the walk with it) or nothing; `onImage` sets `stop` to end it
// early without one.
template <typename OnScreen, typename OnImage>
std::string walkGif(std::istream& in, OnScreen onScreen, OnImage onImage) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&in, readFromStream, &error));
  if (!gif) return "not a GIF picture (" + gifProblem(error) + ")";
  if (std::string problem = tools::pictureSizeProblem(static_cast<std::uint64_t>(gif->SWidth),
                                                      static_cast<std::uint64_t>(gif->SHeight));
      !problem.empty()) {
    return problem;
  }
  if (std::string problem = onScreen(gif->SWidth, gif->SHeight); !problem.empty()) return problem;
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::uint64_t frames = 0;

  while (true) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
      // A file that ends where its trailer byte should be is shown whole by
      // web browsers and most viewers; so here.
      if (frames > 0 && gif->Error == D_GIF_ERR_READ_FAILED && in.eof()) break;
      return gifProblem(gif->Error);
    }
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gifProblem(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        DGifExtensionToGCB(block[0], block + 1, &control);
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gifProblem(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifProblem(gif->Error);
    const GifImageDesc& image = gif->Image;
    if (const std::string problem =
            tools::pictureSizeProblem(static_cast<std::uint64_t>(std::max(image.Width, 0)),
                                      static_cast<std::uint64_t>(std::max(image.Height, 0)));
        !problem.empty()) {
      return "frame " + std::to_string(frames + 1) + ": " + problem;
    }
    const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    if (colours == nullptr) {
      return "frame " + std::to_string(frames + 1) + " has no colour table";
    }
    ++frames;
    bool stop = false;
    if (std::string problem = onImage(gif.get(), *colours, control, stop); !problem.empty()) {
      return problem;
    }
    if (stop) return {};
    control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    // giflib keeps a record of every image described; dropping it after each
    // frame keeps memory flat however long the animation.
    GifFreeSavedImages(gif.get());
    gif->ImageCount = 0;
  }
  if (frames == 0) return "the GIF holds no pictures";
  return {};
}

}  // namespace

std::string countGifFrames(std::istream& in, std::uint64_t stopAfter, std::uint64_t& count) {
  count = 0;
  return walkGif(
      in, [](int, int) { return std::string(); },
      [&](GifFileType* gif, const ColorMapObject&, const GraphicsControlBlock&, bool& stop) {
        ++count;
        stop = count >= stopAfter;
        // The image's data passed over as it stands, block by block.
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return gifProblem(gif->Error);
        while (block != nullptr) {
          if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return gifProblem(gif->Error);
        }
        return std::string();
      });
}

std::string readGif(std::istream& in, tools::FitMode fit, int threshold,
                    const std::function<bool(const DisplayFrame&, int delayCs)>& onFrame,
                    const DrawingArea& drawing) {
  int width = 0;
  int height = 0;
  // The canvas, a lightness byte a pixel: a GIF's pixels are opaque where a
  // frame painted them and clear elsewhere, and a clear pixel is dark.
  std::vector<std::uint8_t> canvas;
  // What a frame disposing to the previous picture painted over, that area only.
  std::vector<std::uint8_t> saved;
  // The display as last fitted, and the canvas area changed since.
  DisplayFrame shown;
  tools::PictureRect changed;
  const auto onScreen = [&](int screenWidth, int screenHeight) {
    width = screenWidth;
    height = screenHeight;
    canvas.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    changed = {0, 0, width, height};
    return std::string();
  };
  const auto onImage = [&](GifFileType* gif, const ColorMapObject& colours,
                           const GraphicsControlBlock& control, bool& stop) {
    const GifImageDesc& image = gif->Image;
    const tools::PictureRect area = imageArea(image, width, height);
    if (control.DisposalMode == DISPOSE_PREVIOUS) copyArea(canvas, width, area, saved, true);

    const std::array<std::int16_t, 256> painted =
        paintedLightness(colours, control.TransparentColor);
    // The image's columns that lie on the canvas.
    const int columns = std::clamp(width - image.Left, 0, image.Width);
    std::vector<GifPixelType> row(static_cast<std::size_t>(image.Width));
    for (const int y : rowOrder(image.Height, image.Interlace)) {
      if (DGifGetLine(gif, row.data(), image.Width) == GIF_ERROR) return gifProblem(gif->Error);
      const int canvasY = image.Top + y;
      if (canvasY < 0 || canvasY >= height || columns == 0) continue;
      std::uint8_t* line =
          &canvas[static_cast<std::size_t>(canvasY) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(image.Left)];
      for (int x = 0; x < columns; ++x) {
        const std::int16_t lightness = painted[row[static_cast<std::size_t>(x)]];
        if (lightness != kLeavesPixel) line[x] = static_cast<std::uint8_t>(lightness);
      }
    }
    changed = joined(changed, area);
    shown = tools::refitLightness(canvas, width, height, fit, threshold, changed, shown, drawing);
    changed = {};
    if (!onFrame(shown, control.DelayTime)) {
      stop = true;
      return std::string();
    }

    // What the frame leaves for the next one.
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      // Cleared to transparent, as web browsers do, rather than to the background colour.
      for (int y = area.top; y < area.bottom; ++y) {
        std::fill_n(&canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(area.left)],
                    static_cast<std::size_t>(area.right - area.left), 0);
      }
      changed = area;
    } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
      copyArea(canvas, width, area, saved, false);
      changed = area;
    }
    return std::string();
  };
  return walkGif(in, onScreen, onImage);
}

}  // namespace ggx::seq
