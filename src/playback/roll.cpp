#include "playback/roll.h"

#include <array>

#include "link/panel_port.h"
#include "playback/pacing.h"

namespace ggx {
namespace {

/// Rows 0-7 and 8-15 of a panel column, the top row of each half in bit 7.
std::array<std::uint8_t, 2> columnPayload(const PanelBitmap& bitmap, int column) {
  std::array<std::uint8_t, 2> payload{};
  for (int k = 0; k < 8; ++k) {
    const auto weight = static_cast<std::uint8_t>(0x80 >> k);
    if (testPixel(bitmap, k, column)) payload[0] |= weight;
    if (testPixel(bitmap, k + 8, column)) payload[1] |= weight;
  }
  return payload;
}

/// The six bitmap bytes of a panel row, last byte first, bits as stored.
std::array<std::uint8_t, kBytesPerPanelRow> rowPayload(const PanelBitmap& bitmap, int row) {
  std::array<std::uint8_t, kBytesPerPanelRow> payload{};
  const auto first = static_cast<std::size_t>(row * kBytesPerPanelRow);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = bitmap[first + payload.size() - 1 - i];
  return payload;
}

PanelOperation operationOf(RollDirection direction) {
  switch (direction) {
    case RollDirection::Left:
      return PanelOperation::RollLeft;
    case RollDirection::Right:
      return PanelOperation::RollRight;
    case RollDirection::Down:
      return PanelOperation::RollDown;
    case RollDirection::Up:
      break;
  }
  return PanelOperation::RollUp;
}

}  // namespace

MessageBuffer buildRollStep(RollDirection direction, const DisplayFrame& frame) {
  MessageBuffer buffer;
  buffer.reserve(kPanelCount * (2 + 2 * kBytesPerPanelRow));
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    const std::uint8_t command = panelCommand(operationOf(direction), panel);
    const PanelBitmap& bitmap = frame.panel(panel);
    switch (direction) {
      case RollDirection::Left:
        appendMessage(buffer, command, columnPayload(bitmap, kPanelColumns - 1));
        break;
      case RollDirection::Right:
        appendMessage(buffer, command, columnPayload(bitmap, 0));
        break;
      case RollDirection::Down:
        appendMessage(buffer, command, rowPayload(bitmap, 0));
        break;
      case RollDirection::Up:
        appendMessage(buffer, command, rowPayload(bitmap, kPanelRows - 1));
        break;
    }
  }
  return buffer;
}

void playRollStep(Stage& stage, RollDirection direction) {
  stage.port.write(buildRollStep(direction, stage.frame));
  const bool horizontal = direction == RollDirection::Left || direction == RollDirection::Right;
  const bool overran = paceStep(stage, horizontal ? stage.settings.hDelay : stage.settings.vDelay);
  if (overran && direction != RollDirection::Down) stage.console.print("!");
}

}  // namespace ggx
