#include "web/page_events.h"

#include "web/status_json.h"

namespace ggx::web {

std::string displayHex(const DisplayFrame& frame) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(kDisplayRows * kDisplayColumns / 4);
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; x += 4) {
      int nibble = 0;
      for (int bit = 0; bit < 4; ++bit) {
        const auto at = locatePixel(y, x + bit);
        if (testPixel(frame.panel(at->panel), at->row, at->column)) nibble |= 8 >> bit;
      }
      hex += kDigits[nibble];
    }
  }
  return hex;
}

std::string pictureEvent(const DisplayFrame& frame) {
  return "event: picture\ndata: " + displayHex(frame) + "\n\n";
}

std::string statusEvent(const live::LiveStatus& status) {
  return "event: status\ndata: " + statusJson(status) + "\n\n";
}

}  // namespace ggx::web
