#include "link/protocol.h"

namespace ggx {

void appendEscaped(MessageBuffer& buffer, std::uint8_t value) {
  if (value >= 0x7D && value <= 0x7F) {
    buffer.push_back(kEscape);
    buffer.push_back(static_cast<std::uint8_t>(value - kEscapeOffset));
  } else {
    buffer.push_back(value);
  }
}

void appendMessage(MessageBuffer& buffer, std::uint8_t command,
                   std::span<const std::uint8_t> payload) {
  buffer.push_back(kMarker);
  buffer.push_back(command);
  for (std::uint8_t value : payload) appendEscaped(buffer, value);
}

void appendFrameLoad(MessageBuffer& buffer, int panel, const PanelBitmap& bitmap) {
  buffer.push_back(kMarker);
  buffer.push_back(frameLoadByte(panel));
  for (auto it = bitmap.rbegin(); it != bitmap.rend(); ++it) appendEscaped(buffer, *it);
}

void appendRawFrameLoad(MessageBuffer& buffer, int panel, const PanelBitmap& bitmap) {
  buffer.push_back(kMarker);
  buffer.push_back(frameLoadByte(panel));
  buffer.insert(buffer.end(), bitmap.rbegin(), bitmap.rend());
}

}  // namespace ggx
