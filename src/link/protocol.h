// PanelLink, the one-way byte protocol spoken to the PIXBOX board: a 0x7E
// marker, a command byte (operation in bits 0-2, panel bits 3-6, bit 7 set),
// then either CR LF (command messages) or an escaped payload (pixel messages).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/display.h"

namespace ggx {

inline constexpr std::uint8_t kMarker = 0x7E;
inline constexpr std::uint8_t kEscape = 0x7F;
inline constexpr std::uint8_t kEscapeOffset = 0x4E;

/// Command bytes, the only ones the program sends.
namespace cmd {
inline constexpr std::uint8_t kBlank12 = 0x98;
inline constexpr std::uint8_t kClear12 = 0x9E;
inline constexpr std::uint8_t kClear3 = 0xA6;
inline constexpr std::uint8_t kClear4 = 0xC6;
inline constexpr std::uint8_t kShow12 = 0x9F;
inline constexpr std::uint8_t kStandAlone = 0x81;
inline constexpr std::uint8_t kFileId = 0x82;
}  // namespace cmd

/// Operations carried in bits 0-2 of a panel message's command byte.
enum class PanelOperation : std::uint8_t {
  RollLeft = 1,
  RollRight = 2,
  RollUp = 3,
  RollDown = 4,
  FrameLoad = 5,
};

/// The panel bit of panel 1 to 4: 0x08, 0x10, 0x20, 0x40.
constexpr std::uint8_t panelBit(int panel) {
  return static_cast<std::uint8_t>(0x04 << panel);
}

/// The command byte of an operation addressed to one panel (for example
/// FrameLoad to panel 1 is 0x8D).
constexpr std::uint8_t panelCommand(PanelOperation op, int panel) {
  return static_cast<std::uint8_t>(0x80 | panelBit(panel) | static_cast<std::uint8_t>(op));
}

constexpr std::uint8_t frameLoadByte(int panel) {
  return panelCommand(PanelOperation::FrameLoad, panel);
}

/// The bytes of one step (a whole frame, a roll step, a rotation step),
/// assembled and then written in one raw write.
using MessageBuffer = std::vector<std::uint8_t>;

/// Appends one payload byte: 0x7D, 0x7E and 0x7F become 0x7F followed by the
/// value minus 0x4E; every other byte stands as it is.
void appendEscaped(MessageBuffer& buffer, std::uint8_t value);

/// Appends the marker, the command byte and the payload, escaped.
void appendMessage(MessageBuffer& buffer, std::uint8_t command,
                   std::span<const std::uint8_t> payload);

/// Appends the FrameLoad message of a panel: bitmap byte 95 first, byte 0 last, escaped.
void appendFrameLoad(MessageBuffer& buffer, int panel, const PanelBitmap& bitmap);

/// Appends the FrameLoad message without escaping, as export records hold it.
void appendRawFrameLoad(MessageBuffer& buffer, int panel, const PanelBitmap& bitmap);

}  // namespace ggx
