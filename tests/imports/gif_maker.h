// GIF pictures for the tests, made with giflib's own encoder.
#pragma once

#include <gif_lib.h>

#include <string>
#include <utility>
#include <vector>

namespace ggx::testing {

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

}  // namespace ggx::testing
