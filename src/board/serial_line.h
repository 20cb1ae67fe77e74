// The serial line between the driver and the panels, as the virtual board
// models it: the board takes bytes from the pseudo-terminal no faster than
// the line carries them (8N1: 10 bits a byte), so the driver's writes block
// as on a real port, and every time the board reports is the line's time.
// Pure arithmetic on times the caller reads from its monotonic clock.
#pragma once

#include <cstddef>

namespace ggx::board {

/// Bits on the line for one byte at 8N1: start bit, 8 data bits, stop bit.
inline constexpr int kBitsPerByte = 10;

/// The baud rate of the PIXBOX board's line.
inline constexpr long kPanelBaud = 57600;

class SerialLine {
 public:
  /// A line of `baud` bits a second; 0 or less hands bytes on as they come.
  explicit SerialLine(long baud) : baud_(baud > 0 ? baud : 0) {}

  /// The baud rate; 0 for a line without limit.
  long baud() const { return baud_; }

  /// Seconds one byte takes on the line; 0 without limit.
  double byteSeconds() const;

  /// Seconds so many bytes take on the line; 0 without limit.
  double secondsFor(std::size_t bytes) const;

  /// Bytes are waiting at `now`: an idle line starts carrying them then.
  void bytesWaiting(double now);

  /// True from bytesWaiting until a take that leaves nothing waiting.
  bool busy() const { return busy_; }

  /// How many bytes the line has carried by `now` and not yet handed on;
  /// without limit, as many as there are.
  std::size_t carried(double now) const;

  /// When the line will have carried `count` bytes more than it has handed on.
  double carriedAt(std::size_t count) const;

  /// Hands on `count` carried bytes at `now`. `more` says whether bytes are
  /// still waiting behind them; when not, the line goes idle once they are done.
  void take(std::size_t count, double now, bool more);

  /// When byte `index` (0 first) of the last take was complete on the line.
  double completeAt(std::size_t index) const;

 private:
  long baud_;
  bool busy_ = false;
  double handedOn_ = 0;   // when the last byte handed on was complete
  double takeStart_ = 0;  // when the first byte of the last take began
};

}  // namespace ggx::board
