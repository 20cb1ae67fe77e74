#include "board/serial_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ggx::board {

double SerialLine::byteSeconds() const {
  return baud_ > 0 ? static_cast<double>(kBitsPerByte) / static_cast<double>(baud_) : 0.0;
}

double SerialLine::secondsFor(std::size_t bytes) const {
  return static_cast<double>(bytes) * byteSeconds();
}

void SerialLine::bytesWaiting(double now) {
  if (busy_) return;
  busy_ = true;
  // The line was idle: the first waiting byte starts now, not when the last
  // one ended.
  handedOn_ = std::max(handedOn_, now);
}

std::size_t SerialLine::carried(double now) const {
  if (baud_ == 0) return std::numeric_limits<std::size_t>::max();
  if (!busy_ || now <= handedOn_) return 0;
  // A hair of slack, so a byte due exactly now is not lost to rounding.
  return static_cast<std::size_t>(std::floor((now - handedOn_) / byteSeconds() + 1e-9));
}

double SerialLine::carriedAt(std::size_t count) const {
  return handedOn_ + secondsFor(count);
}

void SerialLine::take(std::size_t count, double now, bool more) {
  if (baud_ == 0) {
    takeStart_ = handedOn_ = now;
  } else {
    takeStart_ = handedOn_;
    handedOn_ += secondsFor(count);
  }
  busy_ = more;
}

double SerialLine::completeAt(std::size_t index) const {
  if (baud_ == 0) return takeStart_;
  return takeStart_ + secondsFor(index + 1);
}

}  // namespace ggx::board
