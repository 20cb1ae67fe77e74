// The status line ggx-live redraws on a terminal, fitted to the terminal's
// width: a line that wraps leaves a stale copy on the screen at every redraw.
// Words shorten first, the least needed fields go next, and what still does
// not fit is cut.
#pragma once

#include <cstddef>
#include <string>

namespace ggx::live {

struct StatusFields {
  std::size_t sources = 0;
  double packetsPerSecond = 0;
  double framesPerSecond = 0;
  unsigned long long framesSent = 0;
  unsigned long long framesDropped = 0;
  long linePercent = 0;                 ///< the line's load, in percent
  unsigned long long ignored = 0;       ///< packets dropped, for every reason
  std::size_t synchronised = 0;         ///< sources sending synchronised; 0: not shown
  unsigned long long lostInSystem = 0;  ///< 0: not shown
  std::string portLost;                 ///< why the port was lost; empty: it is open
  bool portStalled = false;             ///< open, but the device has stopped taking bytes
};

/// The status line for `fields`, at most `columns - 1` characters (the last
/// column stays free, where some terminals wrap at once); `columns` 0, when
/// the width is not known, gives the whole line.
std::string statusLine(const StatusFields& fields, std::size_t columns);

}  // namespace ggx::live
