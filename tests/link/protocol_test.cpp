#include "link/protocol.h"

#include <gtest/gtest.h>

namespace ggx {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Protocol, CommandBytesFollowTheOperationAndPanelBits) {
  EXPECT_EQ(frameLoadByte(1), 0x8D);
  EXPECT_EQ(frameLoadByte(2), 0x95);
  EXPECT_EQ(frameLoadByte(3), 0xA5);
  EXPECT_EQ(frameLoadByte(4), 0xC5);
  EXPECT_EQ(panelCommand(PanelOperation::RollLeft, 1), 0x89);
  EXPECT_EQ(panelCommand(PanelOperation::RollRight, 3), 0xA2);
  EXPECT_EQ(panelCommand(PanelOperation::RollUp, 2), 0x93);
  EXPECT_EQ(panelCommand(PanelOperation::RollDown, 4), 0xC4);
}

TEST(Protocol, OnlyThreeBytesAreEscaped) {
  const std::pair<std::uint8_t, Bytes> cases[] = {
      {0x7D, {0x7F, 0x2F}}, {0x7E, {0x7F, 0x30}}, {0x7F, {0x7F, 0x31}},
      {0x7C, {0x7C}},       {0x80, {0x80}},       {0x00, {0x00}},
  };
  for (const auto& [value, wire] : cases) {
    MessageBuffer buffer;
    appendEscaped(buffer, value);
    EXPECT_EQ(buffer, wire) << int{value};
  }
}

TEST(Protocol, FrameLoadSendsByte95FirstEscaped) {
  PanelBitmap dark{};
  MessageBuffer buffer;
  appendFrameLoad(buffer, 1, dark);
  ASSERT_EQ(buffer.size(), 98u);
  EXPECT_EQ(buffer[0], 0x7E);
  EXPECT_EQ(buffer[1], 0x8D);

  PanelBitmap allMarkers;
  allMarkers.fill(0x7E);
  buffer.clear();
  appendFrameLoad(buffer, 2, allMarkers);
  ASSERT_EQ(buffer.size(), 194u);
  for (std::size_t i = 2; i < buffer.size(); i += 2) {
    EXPECT_EQ(buffer[i], 0x7F);
    EXPECT_EQ(buffer[i + 1], 0x30);
  }

  PanelBitmap corners{};
  corners[0] = 0x7D;
  corners[95] = 0x11;
  buffer.clear();
  appendFrameLoad(buffer, 3, corners);
  ASSERT_EQ(buffer.size(), 99u);
  EXPECT_EQ(buffer[2], 0x11);
  EXPECT_EQ(buffer[97], 0x7F);
  EXPECT_EQ(buffer[98], 0x2F);
}

TEST(Protocol, RawFrameLoadIsNotEscaped) {
  PanelBitmap bitmap{};
  bitmap[0] = 0x7E;
  MessageBuffer buffer;
  appendRawFrameLoad(buffer, 4, bitmap);
  ASSERT_EQ(buffer.size(), 98u);
  EXPECT_EQ(buffer[1], 0xC5);
  EXPECT_EQ(buffer[97], 0x7E);
}

TEST(Protocol, AppendMessageEscapesPayloadOnly) {
  MessageBuffer buffer;
  const std::uint8_t payload[] = {0x7E, 0x01};
  appendMessage(buffer, 0x89, payload);
  EXPECT_EQ(buffer, (Bytes{0x7E, 0x89, 0x7F, 0x30, 0x01}));
}

}  // namespace
}  // namespace ggx
