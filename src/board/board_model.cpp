/*
 * Keeps the state of a virtual four-panel display and turns it into text. applyMessage changes the
 * stored pictures, the hidden mask, the stand-alone flag or the identifier in a BoardState, while
 * StepMeter::note takes only timing from the same kind of message. The render functions read both
 * without changing them: visibleFrame copies the pictures with hidden panels dark, and renderBoxed
 * draws that copy between borders. Messages must be applied in the order received, since a roll
 * builds on the picture left before it.
 */
#include "board/board_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "link/protocol.h"

namespace ggx::board {
namespace {

// Pixels are numbered along the rows, the leftmost of each byte in bit 0. Row 1, column 10 is
// pixel 58, so bit 2 (mask 0x04) of byte 7.
void setPixel(PanelBitmap& bitmap, int row, int column, bool lit) {
  const int p = row * kPanelColumns + column;
  const auto mask = static_cast<std::uint8_t>(1u << (p % 8));
  auto& byte = bitmap[static_cast<std::size_t>(p / 8)];
  byte = static_cast<std::uint8_t>(lit ? (byte | mask) : (byte & ~mask));
}

std::size_t rowStart(int row) {
  return static_cast<std::size_t>(row * kBytesPerPanelRow);
}

// StepMeter compares these names to detect a change of kind, so types that share a name share one
// run of gaps: FrameLoad and Clear both give "frames".
std::string stepKind(MessageType type) {
  switch (type) {
    case MessageType::RollLeft:
      return "roll-left steps";
    case MessageType::RollRight:
      return "roll-right steps";
    case MessageType::RollUp:
      return "roll-up steps";
    case MessageType::RollDown:
      return "roll-down steps";
    default:
      return "frames";
  }
}

bool changesPicture(MessageType type) {
  return carriesPixels(type) || type == MessageType::Clear;
}

// Identifier characters are whatever the driver was given; unprintable ones are shown as \xNN.
std::string printable(const std::string& text) {
  std::string shown;
  for (const char character : text) {
    // Where char is signed, a byte of 0x80 or more would be negative and print as more than two
    // hex digits.
    const auto c = static_cast<unsigned char>(character);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      shown += code;
    }
  }
  return shown;
}

std::string formatMs(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// A text cell holds two pixel rows: upper half block, lower half block, full block or blank.
const char* cellGlyph(bool upper, bool lower) {
  if (upper && lower) return "\u2588";
  if (upper) return "\u2580";
  if (lower) return "\u2584";
  return " ";
}

// The quadrant block character for a cell of two by two pixels.
const char* quadrantGlyph(bool upperLeft, bool upperRight, bool lowerLeft, bool lowerRight) {
  static const char* const kGlyphs[16] = {
      " ",      "\u2598", "\u259d", "\u2580", "\u2596", "\u258c", "\u259e", "\u259b",
      "\u2597", "\u259a", "\u2590", "\u259c", "\u2584", "\u2599", "\u259f", "\u2588"};
  // Each lit pixel adds its own weight to the index: upper left and lower right give 1 + 8 = 9,
  // the diagonal block U+259A. The table's order depends on these weights.
  return kGlyphs[(upperLeft ? 1 : 0) | (upperRight ? 2 : 0) | (lowerLeft ? 4 : 0) |
                 (lowerRight ? 8 : 0)];
}

// A horizontal border over both panels of a pair, each `width` cells wide and
// labelled with its number; the bottom border (leftPanel 0) carries no labels.
std::string borderLine(const char* left, const char* middle, const char* right,
                       const BoardState& board, int leftPanel, int panelWidth) {
  std::string line = left;
  for (int panel = leftPanel; panel <= leftPanel + 1; ++panel) {
    std::string label;
    // With leftPanel 0 the loop runs over 0 and 1, so skipping the label also keeps panelBit from
    // being asked for a panel 0.
    if (leftPanel > 0) {
      label = " " + std::to_string(panel);
      if (board.hiddenPanels & panelBit(panel)) label += " blank";
      label += " ";
    }
    // Counts terminal cells, not bytes: a dash is three bytes of UTF-8 but one cell. Panel 1 in
    // the full view takes 1 cell for the dash and 3 for " 1 ", then 44 more dashes reach 48.
    int width = 0;
    const auto dash = [&] {
      line += "\u2500";
      ++width;
    };
    if (!label.empty()) {
      dash();
      line += label;
      width += static_cast<int>(label.size());
    }
    while (width < panelWidth) dash();
    line += panel == leftPanel ? middle : right;
  }
  return line;
}

}  // namespace

// Puts the top row in the highest bit, while the bitmap puts the leftmost column in the lowest.
// Row 9 lit sets 0x80 >> 1 = 0x40 in payload[1]. setColumn reads the same order back, so the two
// must change together.
std::array<std::uint8_t, 2> columnPayload(const PanelBitmap& bitmap, int column) {
  std::array<std::uint8_t, 2> payload{};
  for (int row = 0; row < kPanelRows; ++row) {
    if (testPixel(bitmap, row, column)) {
      payload[static_cast<std::size_t>(row / 8)] |= static_cast<std::uint8_t>(0x80u >> (row % 8));
    }
  }
  return payload;
}

std::array<std::uint8_t, kBytesPerPanelRow> rowPayload(const PanelBitmap& bitmap, int row) {
  std::array<std::uint8_t, kBytesPerPanelRow> payload{};
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Reverses the bytes but not the bits in them: for row 2, payload[0] is bitmap byte 17 and
    // payload[5] is byte 12.
    payload[i] = bitmap[rowStart(row) + payload.size() - 1 - i];
  }
  return payload;
}

// Writes dark pixels as well as lit ones; rollPanel needs this, as the freed column still holds
// its old pixels.
void setColumn(PanelBitmap& bitmap, int column, std::span<const std::uint8_t, 2> payload) {
  for (int row = 0; row < kPanelRows; ++row) {
    const bool lit = (payload[static_cast<std::size_t>(row / 8)] & (0x80u >> (row % 8))) != 0;
    setPixel(bitmap, row, column, lit);
  }
}

void setRow(PanelBitmap& bitmap, int row,
            std::span<const std::uint8_t, kBytesPerPanelRow> payload) {
  for (std::size_t i = 0; i < payload.size(); ++i) {
    bitmap[rowStart(row) + payload.size() - 1 - i] = payload[i];
  }
}

// A payload of the wrong length leaves the picture untouched, as it is checked before anything
// moves. The check is also what first<N>() requires, a span of at least N elements.
void rollPanel(PanelBitmap& bitmap, MessageType roll, std::span<const std::uint8_t> payload) {
  switch (roll) {
    case MessageType::RollLeft:
    case MessageType::RollRight: {
      if (payload.size() != 2) return;
      const bool left = roll == MessageType::RollLeft;
      for (int row = 0; row < kPanelRows; ++row) {
        for (int step = 0; step < kPanelColumns - 1; ++step) {
          // Each pixel must be read before it is overwritten: rolling left fills columns 0 to 46
          // in rising order, rolling right fills 47 down to 1. The opposite order would smear one
          // edge pixel across the row.
          const int to = left ? step : kPanelColumns - 1 - step;
          const int from = left ? to + 1 : to - 1;
          setPixel(bitmap, row, to, testPixel(bitmap, row, from));
        }
      }
      setColumn(bitmap, left ? kPanelColumns - 1 : 0, payload.first<2>());
      return;
    }
    case MessageType::RollUp:
    case MessageType::RollDown: {
      if (payload.size() != kBytesPerPanelRow) return;
      const std::size_t rowBytes = kBytesPerPanelRow;
      const std::size_t moved = bitmap.size() - rowBytes;
      if (roll == MessageType::RollUp) {
        // Source and target overlap, which memmove allows and memcpy does not. The freed row is
        // written only after the move, or its old content would be lost before it was copied.
        std::memmove(bitmap.data(), bitmap.data() + rowBytes, moved);
        setRow(bitmap, kPanelRows - 1, payload.first<kBytesPerPanelRow>());
      } else {
        std::memmove(bitmap.data() + rowBytes, bitmap.data(), moved);
        setRow(bitmap, 0, payload.first<kBytesPerPanelRow>());
      }
      return;
    }
    default:
      return;
  }
}

// Counts the message and ends stand-alone before looking at the type, so even a FrameLoad of the
// wrong length, which changes no picture, does both. The StandAlone case then sets the flag again.
void applyMessage(BoardState& board, const PanelMessage& message) {
  ++board.messages;
  board.standAlone = false;
  const auto forEachPanel = [&](auto&& action) {
    for (int panel = 1; panel <= kPanelCount; ++panel) {
      if (message.panels & panelBit(panel)) action(board.pictures.panel(panel));
    }
  };
  switch (message.type) {
    case MessageType::FrameLoad:
      if (message.payload.size() != kPanelBytes) return;
      // The payload travels last bitmap byte first.
      forEachPanel([&](PanelBitmap& bitmap) {
        std::copy(message.payload.rbegin(), message.payload.rend(), bitmap.begin());
      });
      return;
    case MessageType::Clear:
      forEachPanel([](PanelBitmap& bitmap) { bitmap.fill(0); });
      return;
    case MessageType::Blank:
      // Only the mask changes: a hidden panel keeps its picture and still takes loads, rolls and
      // clears, and Show reveals the result.
      board.hiddenPanels |= message.panels;
      return;
    case MessageType::Show:
      board.hiddenPanels &= static_cast<std::uint8_t>(~message.panels);
      return;
    case MessageType::StandAlone:
      board.standAlone = true;
      return;
    case MessageType::FileId:
      // An empty identifier still counts as received: the optional then holds an empty string,
      // which the status shows as a pair of quotes.
      board.fileId = std::string(message.payload.begin(), message.payload.end());
      return;
    case MessageType::RollLeft:
    case MessageType::RollRight:
    case MessageType::RollUp:
    case MessageType::RollDown:
      forEachPanel([&](PanelBitmap& bitmap) { rollPanel(bitmap, message.type, message.payload); });
      return;
  }
}

DisplayFrame visibleFrame(const BoardState& board) {
  DisplayFrame frame = board.pictures;
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    if (board.hiddenPanels & panelBit(panel)) frame.panel(panel).fill(0);
  }
  return frame;
}

// Loads to panels 1, 2, 3, 4 and then 1 make two steps: the fifth message hits a panel already in
// touched_ and begins the second. Messages that leave the pictures alone return false and change
// nothing here.
bool StepMeter::note(const PanelMessage& message, double seconds) {
  if (!changesPicture(message.type)) return false;
  const bool begins = steps_ == 0 || (touched_ & message.panels) != 0;
  if (!begins) {
    touched_ |= message.panels;
    return false;
  }
  ++steps_;
  touched_ = message.panels;
  const std::string kind = stepKind(message.type);
  // The step that changes the kind records no gap, but its start is stored below, so the next step
  // of the new kind is measured from it.
  if (kind != kind_) {
    kind_ = kind;
    gaps_.clear();
  } else if (lastStart_) {
    gaps_.push_back((seconds - *lastStart_) * 1000.0);
    if (gaps_.size() > kWindow) gaps_.pop_front();
  }
  lastStart_ = seconds;
  return true;
}

std::optional<double> StepMeter::lastGapMs() const {
  if (gaps_.empty()) return std::nullopt;
  return gaps_.back();
}

std::optional<double> StepMeter::meanGapMs() const {
  if (gaps_.empty()) return std::nullopt;
  return std::accumulate(gaps_.begin(), gaps_.end(), 0.0) / static_cast<double>(gaps_.size());
}

std::optional<double> StepMeter::minGapMs() const {
  if (gaps_.empty()) return std::nullopt;
  return *std::min_element(gaps_.begin(), gaps_.end());
}

std::optional<double> StepMeter::maxGapMs() const {
  if (gaps_.empty()) return std::nullopt;
  return *std::max_element(gaps_.begin(), gaps_.end());
}

std::optional<double> StepMeter::stepsPerSecond() const {
  const std::optional<double> mean = meanGapMs();
  // Steps noted at the same time have gaps of zero, and so may the mean, which cannot be divided
  // by. A mean of 40 ms gives 25 steps per second.
  if (!mean || *mean <= 0.0) return std::nullopt;
  return 1000.0 / *mean;
}

namespace {

// The display in panel borders, a character cell holding `cellColumns` by two
// pixels, drawn by `glyph` from the cell's panel, top row and left column.
template <typename Glyph>
std::vector<std::string> renderBoxed(const BoardState& board, int cellColumns, Glyph glyph) {
  const DisplayFrame frame = visibleFrame(board);
  const int width = kPanelColumns / cellColumns;
  std::vector<std::string> lines;
  lines.push_back(borderLine("\u250c", "\u252c", "\u2510", board, 1, width));
  // Panels 1 and 2 form the upper half, 3 and 4 the lower. Each pair takes 16 / 2 = 8 text lines,
  // which with three borders makes 19.
  for (int top = 1; top <= 3; top += 2) {
    if (top == 3) lines.push_back(borderLine("\u251c", "\u253c", "\u2524", board, 3, width));
    for (int row = 0; row < kPanelRows; row += 2) {
      std::string line = "\u2502";
      for (int panel = top; panel <= top + 1; ++panel) {
        for (int column = 0; column < kPanelColumns; column += cellColumns) {
          line += glyph(frame.panel(panel), row, column);
        }
        line += "\u2502";
      }
      lines.push_back(std::move(line));
    }
  }
  lines.push_back(borderLine("\u2514", "\u2534", "\u2518", board, 0, width));
  return lines;
}

}  // namespace

std::vector<std::string> renderDisplay(const BoardState& board) {
  return renderBoxed(board, 1, [](const PanelBitmap& bitmap, int row, int column) {
    return cellGlyph(testPixel(bitmap, row, column), testPixel(bitmap, row + 1, column));
  });
}

std::vector<std::string> renderCompactDisplay(const BoardState& board) {
  return renderBoxed(board, 2, [](const PanelBitmap& bitmap, int row, int column) {
    return quadrantGlyph(testPixel(bitmap, row, column), testPixel(bitmap, row, column + 1),
                         testPixel(bitmap, row + 1, column),
                         testPixel(bitmap, row + 1, column + 1));
  });
}

std::vector<std::string> renderStatus(const BoardState& board, const StepMeter& meter,
                                      std::uint64_t skippedBytes, std::uint64_t brokenMessages,
                                      const LineStatus& line) {
  std::string state = "board: " + std::to_string(board.messages) + " messages";
  if (skippedBytes != 0 || brokenMessages != 0) {
    state += ", " + std::to_string(skippedBytes) + " bytes skipped, " +
             std::to_string(brokenMessages) + " messages broken";
  }
  if (board.hiddenPanels != 0) state += ", panels " + panelList(board.hiddenPanels) + " blanked";
  if (board.standAlone) state += ", STAND-ALONE";
  if (board.fileId) state += ", file id \"" + printable(*board.fileId) + "\"";

  std::string cadence = "cadence: ";
  if (meter.steps() == 0) {
    cadence += "waiting for pictures";
  } else {
    cadence += std::to_string(meter.steps()) + " steps in all; " + meter.kind();
    // A rate exists only when there is at least one gap, so the four gap values below can be
    // dereferenced. After the first step or a change of kind, only the count and kind are shown.
    if (const auto rate = meter.stepsPerSecond()) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f/s", *rate);
      cadence += std::string(" at ") + text;
      cadence += ", gap last " + formatMs(*meter.lastGapMs()) + " mean " +
                 formatMs(*meter.meanGapMs()) + " min " + formatMs(*meter.minGapMs()) + " max " +
                 formatMs(*meter.maxGapMs());
    }
  }
  std::string wire = "line: ";
  if (line.baud > 0) {
    const SerialLine model(line.baud);
    wire += std::to_string(line.baud) + " baud 8N1, " + std::to_string(line.waitingBytes) +
            " bytes waiting, panels " + formatMs(model.secondsFor(line.waitingBytes) * 1000.0) +
            " behind";
  } else {
    wire += "no speed limit (--baud 0), " + std::to_string(line.waitingBytes) + " bytes waiting";
  }
  return {state, cadence, wire};
}

std::string logLine(double seconds, const PanelMessage& message) {
  char text[96];
  // The type and panel fields hold no spaces and are not empty, so a line splits into four fields;
  // skippedLogLine keeps the same count.
  std::snprintf(text, sizeof text, "%.6f %s %s %zu", seconds, messageTypeName(message.type),
                panelList(message.panels).c_str(), message.payload.size());
  return text;
}

std::string skippedLogLine(double seconds, std::uint64_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f Skipped - %llu", seconds,
                static_cast<unsigned long long>(count));
  return text;
}

}  // namespace ggx::board
