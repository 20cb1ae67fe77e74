#include "board/board_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/protocol.h"

namespace ggx::board {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture with no symmetry, so that a wrong shift or bit order shows.
PanelBitmap scrambled(unsigned seed) {
  PanelBitmap bitmap{};
  unsigned state = seed;
  for (auto& byte : bitmap) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bitmap;
}

// Sends bytes through the parser into the board, as the program does.
void receive(BoardState& board, const Bytes& wire) {
  PanelStreamParser parser;
  for (const PanelMessage& message : parser.feed(wire)) applyMessage(board, message);
  ASSERT_EQ(parser.skippedBytes(), 0u);
}

Bytes frameLoad(int panel, const PanelBitmap& bitmap) {
  MessageBuffer buffer;
  appendFrameLoad(buffer, panel, bitmap);
  return buffer;
}

Bytes command(std::uint8_t byte) {
  return {kMarker, byte, 0x0D, 0x0A};
}

TEST(BoardModel, FrameLoadClearBlankAndShowActOnTheAddressedPanels) {
  BoardState board;
  for (int panel = 1; panel <= 4; ++panel) {
    receive(board, frameLoad(panel, scrambled(static_cast<unsigned>(panel))));
    EXPECT_EQ(board.pictures.panel(panel), scrambled(static_cast<unsigned>(panel)));
  }

  receive(board, command(cmd::kBlank12));
  EXPECT_EQ(board.hiddenPanels, panelBit(1) | panelBit(2));
  DisplayFrame seen = visibleFrame(board);
  EXPECT_EQ(seen.panel(1), PanelBitmap{});
  EXPECT_EQ(seen.panel(2), PanelBitmap{});
  EXPECT_EQ(seen.panel(3), scrambled(3));
  EXPECT_EQ(board.pictures.panel(1), scrambled(1)) << "blanking keeps the picture";

  receive(board, command(cmd::kShow12));
  EXPECT_EQ(visibleFrame(board), board.pictures);

  receive(board, command(cmd::kClear3));
  EXPECT_EQ(board.pictures.panel(3), PanelBitmap{});
  EXPECT_EQ(board.pictures.panel(4), scrambled(4));
  receive(board, command(cmd::kClear12));
  EXPECT_EQ(board.pictures.panel(1), PanelBitmap{});
  EXPECT_EQ(board.pictures.panel(2), PanelBitmap{});
  EXPECT_EQ(board.pictures.panel(4), scrambled(4));
  receive(board, command(cmd::kClear4));
  EXPECT_EQ(board.pictures, DisplayFrame{});
}

TEST(BoardModel, StandAloneLastsUntilTheNextMessageAndFileIdIsKept) {
  BoardState board;
  receive(board, command(cmd::kStandAlone));
  EXPECT_TRUE(board.standAlone);
  receive(board, Bytes{kMarker, cmd::kFileId, 'A', 'B', 0x0D, 0x0A});
  EXPECT_FALSE(board.standAlone);
  EXPECT_EQ(board.fileId, "AB");
  EXPECT_EQ(board.messages, 2u);
}

TEST(BoardModel, EdgePayloadsUseTheirOwnBitOrders) {
  PanelBitmap bitmap{};
  lightPixel(bitmap, 0, 47);
  lightPixel(bitmap, 15, 47);
  EXPECT_EQ(columnPayload(bitmap, 47), (std::array<std::uint8_t, 2>{0x80, 0x01}));
  PanelBitmap rows1to6{};
  for (int row = 1; row <= 6; ++row) lightPixel(rows1to6, row, 0);
  EXPECT_EQ(columnPayload(rows1to6, 0), (std::array<std::uint8_t, 2>{126, 0}));

  PanelBitmap topLeft{};
  lightPixel(topLeft, 0, 0);
  EXPECT_EQ(rowPayload(topLeft, 0), (std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 0x01}));
  PanelBitmap topRight{};
  lightPixel(topRight, 0, 47);
  EXPECT_EQ(rowPayload(topRight, 0), (std::array<std::uint8_t, 6>{0x80, 0, 0, 0, 0, 0}));
}

TEST(BoardModel, OneRollMovesThePictureOneLineAndFillsTheFreedLine) {
  PanelBitmap start{};
  lightPixel(start, 3, 0);
  lightPixel(start, 3, 10);
  lightPixel(start, 0, 47);
  lightPixel(start, 15, 20);

  BoardState board;
  receive(board, frameLoad(1, start));
  MessageBuffer wire;
  appendMessage(wire, panelCommand(PanelOperation::RollLeft, 1), Bytes{0x80, 0x01});
  receive(board, wire);
  PanelBitmap expected{};
  lightPixel(expected, 3, 9);  // column 0 fell off, column 10 moved to 9
  lightPixel(expected, 0, 46);
  lightPixel(expected, 15, 19);
  lightPixel(expected, 0, 47);  // the freed column from the payload: rows 0 and 15
  lightPixel(expected, 15, 47);
  EXPECT_EQ(board.pictures.panel(1), expected);

  wire.clear();
  appendMessage(wire, panelCommand(PanelOperation::RollDown, 1), Bytes{0, 0, 0, 0, 0, 0x01});
  receive(board, wire);
  PanelBitmap down{};
  lightPixel(down, 4, 9);
  lightPixel(down, 1, 46);
  lightPixel(down, 1, 47);
  lightPixel(down, 0, 0);  // the freed row: only column 0; row 15 rolled off the bottom
  EXPECT_EQ(board.pictures.panel(1), down);
}

// Rolling a whole panel's width (or height) of edge lines in replaces the old
// picture with the one the lines were taken from, in every direction.
TEST(BoardModel, AFullRollOfEdgeLinesBuildsTheSourcePicture) {
  struct RollCase {
    PanelOperation op;
    int steps;
  };
  const RollCase cases[] = {{PanelOperation::RollLeft, 48},
                            {PanelOperation::RollRight, 48},
                            {PanelOperation::RollUp, 16},
                            {PanelOperation::RollDown, 16}};
  for (const RollCase& c : cases) {
    const PanelBitmap source = scrambled(42);
    BoardState board;
    for (int panel = 1; panel <= 4; ++panel) receive(board, frameLoad(panel, scrambled(7)));
    for (int step = 0; step < c.steps; ++step) {
      // The line that must end up farthest from the entering edge goes first.
      MessageBuffer wire;
      for (int panel = 1; panel <= 4; ++panel) {
        const std::uint8_t byte = panelCommand(c.op, panel);
        switch (c.op) {
          case PanelOperation::RollLeft:
            appendMessage(wire, byte, columnPayload(source, step));
            break;
          case PanelOperation::RollRight:
            appendMessage(wire, byte, columnPayload(source, 47 - step));
            break;
          case PanelOperation::RollUp:
            appendMessage(wire, byte, rowPayload(source, step));
            break;
          default:
            appendMessage(wire, byte, rowPayload(source, 15 - step));
            break;
        }
      }
      receive(board, wire);
    }
    for (int panel = 1; panel <= 4; ++panel) {
      EXPECT_EQ(board.pictures.panel(panel), source)
          << "operation " << int(c.op) << ", panel " << panel;
    }
  }
}

TEST(BoardModel, StepMeterCountsWholeFramesAndRollStepsOnceEach) {
  StepMeter meter;
  PanelStreamParser parser;
  const auto feed = [&](const Bytes& wire, double at) {
    int begun = 0;
    for (const PanelMessage& message : parser.feed(wire)) begun += meter.note(message, at);
    return begun;
  };
  // Panel count 2: Clear panel 3, FrameLoad 1, FrameLoad 2, every 50 ms.
  Bytes frame = {kMarker, cmd::kClear3};
  for (int panel : {1, 2}) {
    const Bytes load = frameLoad(panel, PanelBitmap{});
    frame.insert(frame.end(), load.begin(), load.end());
  }
  for (int k = 0; k < 5; ++k) EXPECT_EQ(feed(frame, 0.050 * k), 1);
  EXPECT_EQ(meter.steps(), 5u);
  EXPECT_EQ(meter.kind(), "frames");
  EXPECT_NEAR(*meter.meanGapMs(), 50.0, 1e-6);
  EXPECT_NEAR(*meter.stepsPerSecond(), 20.0, 1e-6);

  // Messages to the board itself are no steps.
  EXPECT_EQ(feed(command(cmd::kBlank12), 0.3), 0);

  // Roll steps: four messages each; the gaps start again with the new kind.
  MessageBuffer roll;
  for (int panel = 1; panel <= 4; ++panel) {
    appendMessage(roll, panelCommand(PanelOperation::RollUp, panel), Bytes(6, 0));
  }
  EXPECT_EQ(feed(roll, 1.0), 1);
  EXPECT_FALSE(meter.meanGapMs());
  EXPECT_EQ(feed(roll, 1.1), 1);
  EXPECT_EQ(feed(roll, 1.3), 1);
  EXPECT_EQ(meter.kind(), "roll-up steps");
  EXPECT_NEAR(*meter.lastGapMs(), 200.0, 1e-6);
  EXPECT_NEAR(*meter.minGapMs(), 100.0, 1e-6);
  EXPECT_NEAR(*meter.maxGapMs(), 200.0, 1e-6);
}

TEST(BoardModel, RendersTwoPixelRowsPerCellInsidePanelBorders) {
  BoardState board;
  lightPixel(board.pictures.panel(1), 0, 0);
  lightPixel(board.pictures.panel(1), 1, 1);
  lightPixel(board.pictures.panel(4), 14, 47);
  lightPixel(board.pictures.panel(4), 15, 47);
  board.hiddenPanels = panelBit(1) | panelBit(2);
  lightPixel(board.pictures.panel(2), 0, 0);  // hidden: not drawn

  std::vector<std::string> lines = renderDisplay(board);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0].rfind("\u250c\u2500 1 blank \u2500", 0), 0u);
  EXPECT_EQ(lines[1], "\u2502" + std::string(48, ' ') + "\u2502" + std::string(48, ' ') + "\u2502");

  board.hiddenPanels = 0;
  board.pictures.panel(2) = {};
  lines = renderDisplay(board);
  EXPECT_EQ(lines[0].rfind("\u250c\u2500 1 \u2500", 0), 0u);
  EXPECT_EQ(lines[1], "\u2502\u2580\u2584" + std::string(46, ' ') + "\u2502" +
                          std::string(48, ' ') + "\u2502");
  EXPECT_EQ(lines[9].rfind("\u251c\u2500 3 \u2500", 0), 0u);
  EXPECT_EQ(lines[17],
            "\u2502" + std::string(48, ' ') + "\u2502" + std::string(47, ' ') + "\u2588\u2502");
}

TEST(BoardModel, TheCompactViewPutsTwoByTwoPixelsInACell) {
  BoardState board;
  lightPixel(board.pictures.panel(1), 0, 0);    // upper left of the first cell
  lightPixel(board.pictures.panel(1), 1, 3);    // lower right of the second
  lightPixel(board.pictures.panel(4), 15, 46);  // lower left of the last cell
  lightPixel(board.pictures.panel(4), 15, 47);  // and lower right
  const std::vector<std::string> lines = renderCompactDisplay(board);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0].rfind("\u250c\u2500 1 \u2500", 0), 0u);
  EXPECT_EQ(lines[1], "\u2502\u2598\u2597" + std::string(22, ' ') + "\u2502" +
                          std::string(24, ' ') + "\u2502");
  EXPECT_EQ(lines[17],
            "\u2502" + std::string(24, ' ') + "\u2502" + std::string(23, ' ') + "\u2584\u2502");
  // Every line is as wide as the terminal needs: the box characters count one column each.
  const auto columns = [](const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  for (const std::string& line : lines) EXPECT_EQ(columns(line), kCompactViewColumns) << line;
  for (const std::string& line : renderDisplay(board)) {
    EXPECT_EQ(columns(line), kDisplayViewColumns) << line;
  }
}

TEST(BoardModel, TheStatusSaysHowFarBehindThePanelsAre) {
  BoardState board;
  StepMeter meter;
  std::vector<std::string> lines = renderStatus(board, meter, 0, 0, {kPanelBaud, 576});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "line: 57600 baud 8N1, 576 bytes waiting, panels 100.0 ms behind");
  lines = renderStatus(board, meter, 0, 0, {0, 12});
  EXPECT_EQ(lines[2], "line: no speed limit (--baud 0), 12 bytes waiting");
}

TEST(BoardModel, LogLinesGiveTimeTypePanelsAndPayloadLength) {
  PanelStreamParser parser;
  const auto messages = parser.feed(frameLoad(3, PanelBitmap{}));
  EXPECT_EQ(logLine(12.3456789, messages.at(0)), "12.345679 FrameLoad 3 96");
  const auto blank = parser.feed(command(cmd::kBlank12));
  EXPECT_EQ(logLine(0.5, blank.at(0)), "0.500000 Blank 1+2 0");
  EXPECT_EQ(skippedLogLine(1.0, 7), "1.000000 Skipped - 7");
}

}  // namespace
}  // namespace ggx::board
