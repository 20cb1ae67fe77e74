// Sends pictures to the board at the line's speed without falling behind: a
// picture goes out only when the serial driver has sent everything before it,
// so at most one frame's messages wait in the driver; a newer picture that
// arrives meanwhile replaces the waiting one, which is counted as dropped.
// Only panels whose picture changed are sent, as whole FrameLoad messages.
// A write that fails (the adapter pulled, the board gone) loses the port: the
// sender says so once, tries to open it again at ggx's start-up pace, and
// once it opens sends the newest picture in full.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "link/display.h"
#include "link/line_time.h"
#include "link/protocol.h"
#include "live/port_reopen.h"
#include "platform/serial_port.h"

namespace ggx::live {

using ggx::kLineBytesPerSecond;

/// The FrameLoad messages of the panels that differ from `previous` (all of
/// them without one), among the first `panelCount` panels, in the order ggx
/// sends a whole frame: 3, 1, 4, 2.
MessageBuffer changedPanelMessages(const DisplayFrame& frame, const DisplayFrame* previous,
                                   int panelCount);

class FrameSender {
 public:
  FrameSender(SerialPort& port, int panelCount, double lineBytesPerSecond = kLineBytesPerSecond);

  /// Reopens the port named `portName` (as the settings file names it) when
  /// a write fails, telling `log` what happened. Without it a lost port stays
  /// lost. A pseudo-terminal is reopened only once the settings file, looked
  /// at through `look`, names it anew (see live/port_reopen.h).
  void reopenOnFailure(std::string portName, std::function<void(const std::string&)> log,
                       PortReopenRule::Look look = {}, std::string settingsFile = "pixbox.dat");

  /// The newest picture; it replaces one still waiting, which counts as dropped.
  void offer(const DisplayFrame& frame);

  /// Writes the waiting picture if the driver's queue is empty at `now`.
  /// Returns true when a picture still waits (the caller should look again
  /// after secondsUntilFree).
  bool service(double now);

  /// How long, from `now`, until the queue will have drained at the line's
  /// speed (or, with the port lost, until the next attempt to open it): when
  /// to look again for a waiting picture.
  double secondsUntilFree(double now);

  /// Why the port is lost (the system's words), or "" while it works.
  const std::string& portLost() const { return lostReason_; }

  /// Bytes still in the driver's queue at `now`: what the driver reports, or,
  /// where it reports less than the line can have carried (a pseudo-terminal
  /// reports nothing), what the line's speed says must still be waiting.
  double queuedBytes(double now);

  /// The picture last written whole to the port: what the panels show.
  const std::optional<DisplayFrame>& lastSent() const { return lastSent_; }

  /// Pictures written whole to the port; a failed write counts nowhere.
  unsigned long long framesSent() const { return sent_; }
  unsigned long long framesDropped() const { return dropped_; }
  unsigned long long bytesWritten() const { return bytes_; }

 private:
  SerialPort& port_;
  int panelCount_;
  double lineBytesPerSecond_;
  bool reopen(double now);

  std::optional<DisplayFrame> waiting_;
  std::optional<DisplayFrame> lastSent_;
  std::optional<DisplayFrame> newest_;  ///< the last picture offered: what a reopened port gets
  std::string portName_;
  std::optional<PortReopenRule> reopenRule_;
  std::function<void(const std::string&)> log_;
  std::string lostReason_;
  std::string openFailureTold_;
  double nextAttemptAt_ = 0;
  double lineFreeAt_ = 0;  ///< when the line will have carried every byte written
  unsigned long long sent_ = 0;
  unsigned long long dropped_ = 0;
  unsigned long long bytes_ = 0;
};

}  // namespace ggx::live
