// When the bytes written to the panels' serial line will have left it, at the
// line's own speed: 57600 baud, 8N1, ten bits a byte. A real port's drain
// waits for this itself; a pseudo-terminal (the virtual board, a relay to a
// remote port) cannot tell, as its bytes wait on the reader's side. A sender
// that must know when its bytes go on the wire keeps this time as well.
#pragma once

#include <cstddef>

namespace ggx {

/// Bytes a second the panels' line carries: 57600 baud, 8N1, ten bits a byte.
inline constexpr double kLineBytesPerSecond = 5760.0;

class LineTime {
 public:
  /// Bytes a second the line carries.
  static constexpr double kBytesPerSecond = kLineBytesPerSecond;

  /// A line of another speed (a test's round figure).
  explicit LineTime(double bytesPerSecond = kBytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

  double bytesPerSecond() const { return bytesPerSecond_; }

  /// `bytes` were written at `now`: they follow what is still on the line,
  /// or start at once on an idle line.
  void wrote(std::size_t bytes, double now);

  /// When everything written so far will have left the line.
  double freeAt() const { return freeAt_; }

  /// Bytes still on the line at `now`, by its speed.
  double bytesLeft(double now) const;

  /// Forgets what was written: a fresh line (a device opened again).
  void reset(double now) { freeAt_ = now; }

 private:
  double bytesPerSecond_;
  double freeAt_ = 0;
};

}  // namespace ggx
