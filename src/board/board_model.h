// What the virtual board does with each message: the four panel pictures it
// holds, which panels are hidden, its stand-alone and file-identifier states,
// and the cadence of the steps it receives. Pure data and functions; the
// program around it does the reading, drawing and writing.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/panel_stream_parser.h"
#include "board/serial_line.h"
#include "link/display.h"

namespace ggx::board {

/// The board as the messages have left it.
struct BoardState {
  DisplayFrame pictures;              ///< the picture each panel holds, hidden or not
  std::uint8_t hiddenPanels = 0;      ///< panel bits blanked by Blank until Show
  bool standAlone = false;            ///< StandAlone received and no message since
  std::optional<std::string> fileId;  ///< identifier of the last FileId, if any
  std::uint64_t messages = 0;         ///< messages applied
};

/// Applies one message: FrameLoad replaces a panel's picture, Clear darkens the
/// addressed panels, Blank and Show hide and show them, a roll moves a panel's
/// picture by one line and fills the freed line from its payload. StandAlone
/// lasts until the next message of any kind.
void applyMessage(BoardState& board, const PanelMessage& message);

/// The display as seen: the pictures with hidden panels dark.
DisplayFrame visibleFrame(const BoardState& board);

/// The 2-byte payload that carries panel column `column`: rows 0-7 in byte 1,
/// rows 8-15 in byte 2, the upper row of each half in bit 7.
std::array<std::uint8_t, 2> columnPayload(const PanelBitmap& bitmap, int column);

/// The 6-byte payload that carries panel row `row`: the row's bitmap bytes,
/// last byte (columns 40-47) first, bits as stored.
std::array<std::uint8_t, kBytesPerPanelRow> rowPayload(const PanelBitmap& bitmap, int row);

/// Writes a column payload into panel column `column`.
void setColumn(PanelBitmap& bitmap, int column, std::span<const std::uint8_t, 2> payload);

/// Writes a row payload into panel row `row`.
void setRow(PanelBitmap& bitmap, int row, std::span<const std::uint8_t, kBytesPerPanelRow> payload);

/// Moves the picture one line in the roll's direction and fills the freed
/// line from the payload (2 bytes for left and right, 6 for up and down).
void rollPanel(PanelBitmap& bitmap, MessageType roll, std::span<const std::uint8_t> payload);

/// Finds where steps begin in the message stream and measures their cadence.
/// A step is the run of picture messages (FrameLoad, rolls, Clear) that
/// addresses each panel at most once; a message to a panel already addressed
/// begins the next step. Whole frames, roll steps and rotation steps are
/// thereby counted once each, whatever the panel count.
class StepMeter {
 public:
  /// Notes a message received at `seconds`; true when it begins a new step.
  bool note(const PanelMessage& message, double seconds);

  /// Steps begun so far.
  std::uint64_t steps() const { return steps_; }

  /// The kind of the current step, "frames" or "roll-left steps" and so on;
  /// empty before the first step.
  const std::string& kind() const { return kind_; }

  /// Milliseconds between the starts of the last two steps.
  std::optional<double> lastGapMs() const;

  /// Mean, least and greatest gap over the recent steps of the current kind.
  std::optional<double> meanGapMs() const;
  std::optional<double> minGapMs() const;
  std::optional<double> maxGapMs() const;

  /// Steps per second over the recent gaps.
  std::optional<double> stepsPerSecond() const;

  /// How many recent gaps the mean, least and greatest cover at most.
  static constexpr std::size_t kWindow = 32;

 private:
  std::uint64_t steps_ = 0;
  std::uint8_t touched_ = 0;
  std::optional<double> lastStart_;
  std::string kind_;
  std::deque<double> gaps_;  // milliseconds, newest last
};

/// The text the live view shows: the 96 x 32 display in a box with panel
/// borders, two pixel rows per character cell (upper half, lower half and full
/// block characters, UTF-8), hidden panels marked in their border.
std::vector<std::string> renderDisplay(const BoardState& board);

/// The columns renderDisplay's lines take on a terminal.
inline constexpr int kDisplayViewColumns = 2 * kPanelColumns + 3;

/// The same display in half the width: a character cell holds two by two
/// pixels (quadrant block characters), for terminals narrower than
/// kDisplayViewColumns.
std::vector<std::string> renderCompactDisplay(const BoardState& board);

/// The columns renderCompactDisplay's lines take on a terminal.
inline constexpr int kCompactViewColumns = kPanelColumns + 3;

/// What the status shows of the line: its speed and the bytes written to it
/// that the panels have not yet received.
struct LineStatus {
  long baud = kPanelBaud;  ///< 0: the line hands bytes on as they come
  std::size_t waitingBytes = 0;
};

/// The status lines under the picture: board states, cadence and the line.
std::vector<std::string> renderStatus(const BoardState& board, const StepMeter& meter,
                                      std::uint64_t skippedBytes, std::uint64_t brokenMessages,
                                      const LineStatus& line);

/// One line of the message log: the monotonic seconds, with microseconds, at
/// which the message was complete on the line, the message type, its panels ("-" for none) and its
/// payload length.
std::string logLine(double seconds, const PanelMessage& message);

/// The log line for bytes skipped before a message: seconds, "Skipped", "-" and the count.
std::string skippedLogLine(double seconds, std::uint64_t count);

}  // namespace ggx::board
