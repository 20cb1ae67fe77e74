#include "board/serial_line.h"

#include <gtest/gtest.h>

#include "board/panel_stream_parser.h"
#include "link/protocol.h"

namespace ggx::board {
namespace {

constexpr double kByte = 10.0 / 57600.0;  // seconds a byte takes at 57600 baud 8N1

TEST(SerialLine, CarriesBytesAtTheBaudRateFromWhenTheyAreSeen) {
  SerialLine line(kPanelBaud);
  EXPECT_EQ(line.carried(5.0), 0u);  // idle: nothing waits, nothing is carried
  line.bytesWaiting(10.0);
  EXPECT_TRUE(line.busy());
  EXPECT_EQ(line.carried(10.0), 0u);
  EXPECT_EQ(line.carried(10.0 + 0.5 * kByte), 0u);
  EXPECT_EQ(line.carried(10.0 + kByte), 1u);
  EXPECT_EQ(line.carried(11.0), 5760u);
  EXPECT_DOUBLE_EQ(line.carriedAt(392), 10.0 + 392 * kByte);

  // Taken late: the bytes were complete when the line finished them, not
  // when the board got round to reading them.
  line.take(392, 10.5, true);
  EXPECT_DOUBLE_EQ(line.completeAt(0), 10.0 + kByte);
  EXPECT_DOUBLE_EQ(line.completeAt(97), 10.0 + 98 * kByte);
  EXPECT_DOUBLE_EQ(line.completeAt(391), 10.0 + 392 * kByte);
  // Still busy: the next bytes follow straight on, with no gap.
  EXPECT_EQ(line.carried(10.5), static_cast<std::size_t>((0.5 - 392 * kByte) / kByte));
  line.take(10, 10.5, true);
  EXPECT_DOUBLE_EQ(line.completeAt(0), 10.0 + 393 * kByte);
}

TEST(SerialLine, AnIdleLineStartsAgainWhenBytesNextWait) {
  SerialLine line(kPanelBaud);
  line.bytesWaiting(1.0);
  line.take(4, 1.0 + 4 * kByte, false);
  EXPECT_FALSE(line.busy());
  EXPECT_EQ(line.carried(2.0), 0u);
  // A second later: the new bytes start then, not where the last ones ended.
  line.bytesWaiting(2.0);
  EXPECT_EQ(line.carried(2.0 + 4 * kByte), 4u);
  line.take(4, 2.0 + 4 * kByte, false);
  EXPECT_DOUBLE_EQ(line.completeAt(3), 2.0 + 4 * kByte);
}

TEST(SerialLine, WithoutALimitBytesAreCompleteWhenTaken) {
  SerialLine line(0);
  EXPECT_EQ(line.baud(), 0);
  EXPECT_EQ(line.secondsFor(1000), 0.0);
  line.bytesWaiting(3.0);
  EXPECT_GE(line.carried(3.0), 1u << 20);
  line.take(500, 3.25, false);
  EXPECT_EQ(line.completeAt(0), 3.25);
  EXPECT_EQ(line.completeAt(499), 3.25);
}

TEST(SerialLine, OtherBaudRates) {
  EXPECT_DOUBLE_EQ(SerialLine(9600).secondsFor(960), 1.0);
  EXPECT_DOUBLE_EQ(SerialLine(kPanelBaud).secondsFor(5760), 1.0);
  EXPECT_EQ(SerialLine(-5).baud(), 0);
}

// Each message knows the byte that completed it, so its time on the line
// can be worked out however the bytes were sliced into reads.
TEST(SerialLine, MessagesGiveTheByteThatCompletedThem) {
  MessageBuffer wire;
  appendFrameLoad(wire, 3, PanelBitmap{});
  appendFrameLoad(wire, 1, PanelBitmap{});
  const std::vector<std::uint8_t> clear = {kMarker, cmd::kClear12, 0x0D, 0x0A};
  wire.insert(wire.end(), clear.begin(), clear.end());
  PanelStreamParser parser;
  const auto first = parser.feed(std::span(wire).first(150));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].lastByte, 97u);
  const auto rest = parser.feed(std::span(wire).subspan(150));
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].lastByte, 195u - 150u);
  EXPECT_EQ(rest[1].lastByte, 197u - 150u);  // a command message: complete at its command byte
}

}  // namespace
}  // namespace ggx::board
