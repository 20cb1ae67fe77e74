// Frames as sequence-file text, for tests: pixels to their records, records
// to base64 frame data, and the picture the pixels make.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "link/display.h"

namespace ggx::testing {

struct Pixel {
  int y = 0;
  int x = 0;
};

/// Standard base64 with "=" fill.
inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned bits = 0;
    for (std::size_t k = 0; k < 3; ++k) bits = (bits << 8) | (k < n ? bytes[i + k] : 0u);
    for (std::size_t k = 0; k < 4; ++k) {
      text += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return text;
}

/// The frame data naming the pixels: one record (row, 0, column, 0) each.
inline std::string pixelData(const std::vector<Pixel>& pixels) {
  std::vector<std::uint8_t> bytes;
  for (const Pixel& p : pixels) {
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(p.y), 0, static_cast<std::uint8_t>(p.x), 0});
  }
  return base64(bytes);
}

/// The picture the pixels make.
inline DisplayFrame frameOf(const std::vector<Pixel>& pixels) {
  DisplayFrame frame;
  for (const Pixel& p : pixels) lightDisplayPixel(frame, p.y, p.x);
  return frame;
}

}  // namespace ggx::testing
