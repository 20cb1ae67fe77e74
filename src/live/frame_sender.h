// Sends pictures to the board at the line's speed without falling behind, and
// never waits on the port: a picture goes out only when the line (by its
// speed, then by the serial driver's own count) has carried everything before
// it, so at most one frame's messages wait in the driver; a newer picture
// that arrives meanwhile replaces the waiting one, which is counted as
// dropped. A picture offered as a source (a frame's kept channels) is built
// only once the line is free for it, so a frame the line drops costs no
// picture. Only panels whose picture changed are sent, as whole FrameLoad
// messages, and what the device does not take at once is kept and offered
// again, never waited for.
// A device that takes nothing for kStallSeconds while bytes wait is stalled:
// the sender says so once, keeps offering the newest picture, and when the
// device takes bytes again sends that picture in full.
// A write that fails or a device that hangs up (the adapter pulled, the
// board gone) loses the port: the sender says so once, tries to open it again
// at ggx's start-up pace, and once it opens sends the newest picture in full.
// While nothing changes, the picture on the panels is sent again in full
// every refresh interval, so that a board that was reset shows it again.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "link/display.h"
#include "link/line_time.h"
#include "link/protocol.h"
#include "live/live_status.h"
#include "live/picture_source.h"
#include "live/port_reopen.h"
#include "platform/serial_port.h"

namespace ggx::live {

using ggx::kLineBytesPerSecond;

/// A device that takes no byte for this long while bytes wait for it is stalled.
inline constexpr double kStallSeconds = 2.0;
/// The device is looked at for a hang-up at most this often.
inline constexpr double kHangUpLookInterval = 0.5;

/// The FrameLoad messages of the panels that differ from `previous` (all of
/// them without one), among the first `panelCount` panels, in the order ggx
/// sends a whole frame: 3, 1, 4, 2.
MessageBuffer changedPanelMessages(const DisplayFrame& frame, const DisplayFrame* previous,
                                   int panelCount);

class FrameSender {
 public:
  FrameSender(SerialPort& port, int panelCount, double lineBytesPerSecond = kLineBytesPerSecond);
  // It keeps pointers to what was offered, its own last picture among them.
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;

  /// Reopens the port named `portName` (as the settings file names it) when
  /// it is lost, and tells `log` what happens to the port. Without it a lost
  /// port stays lost. A pseudo-terminal is reopened only once the settings
  /// file, looked at through `look`, names it anew (see live/port_reopen.h).
  void reopenOnFailure(std::string portName, std::function<void(const std::string&)> log,
                       PortReopenRule::Look look = {}, std::string settingsFile = "pixbox.dat");

  /// Sends the picture on the panels again, in full, once the line has been
  /// idle for `seconds`; 0 never does.
  void refreshEvery(double seconds) {
    refreshEvery_ = seconds;
    quietUntil_ = 0;
  }

  /// The newest picture; it replaces one still waiting, which counts as dropped.
  void offer(const DisplayFrame& frame);
  /// The same, built from `source` only once the line is free for it: the
  /// source is kept (not copied), and must give this picture until the next
  /// offer. The source offered again at the version last offered is the same
  /// picture, and changes nothing.
  void offer(const PictureSource& source);

  /// Does what is due at `now` and returns at once: writes what waits if the
  /// line is free and the device takes it, refreshes an idle line, looks for
  /// a hang-up, tries a lost port again.
  void service(double now);

  /// When service next has work that time alone brings (the line free for a
  /// waiting picture, a refused write to try again, a refresh, an attempt to
  /// open the port); nothing while it waits only for a picture.
  std::optional<double> nextServiceAt() const;

  /// At stop: what a device that takes nothing still holds is dropped, so
  /// that closing the port does not wait for it.
  void finish();

  /// Open, stalled (as last told) or lost.
  PortState portState() const;
  /// Why the port is lost (the system's words), or "" while it works.
  const std::string& portLost() const { return lostReason_; }
  /// How long bytes have waited at `now` without the device taking any; 0
  /// while none wait.
  double stalledFor(double now) const;

  /// What waits for the line at `now`, in the line's time, as far as known
  /// without asking the driver.
  double lagSeconds(double now) const;

  /// The picture last written whole to the port: what the panels show.
  const std::optional<DisplayFrame>& lastSent() const { return lastSent_; }

  /// Pictures written whole to the port; a failed write counts nowhere.
  unsigned long long framesSent() const { return sent_; }
  unsigned long long framesDropped() const { return dropped_; }
  /// Pictures sent again whole on an idle line.
  unsigned long long framesRefreshed() const { return refreshed_; }
  unsigned long long bytesWritten() const { return bytes_; }

 private:
  /// Does what service does, whether or not anything is due.
  void serve(double now);
  /// When anything can next be due without an offer: nextServiceAt, the
  /// next look for a hang-up, the moment waiting bytes would be a stall.
  double nextWorkAt() const;
  bool reopen(double now);
  void lose(const std::string& why, double now);
  bool lookForHangUp(double now);
  /// Writes the waiting picture, or refreshes, once the line is free.
  void startNext(double now);
  /// Offers the device the rest of a picture it took part of.
  void takeRest(double now);
  /// Counts `taken` bytes that the device took at `now`; false after a failed write.
  bool took(std::size_t taken, double now);
  void pictureDone();
  /// Whether the line has carried everything, by its speed; if not, when to look again.
  bool lineCarriedAll(double now);
  /// Whether the driver, asked, holds nothing more; if not, when to look again.
  bool driverEmpty(double now);
  void noteDriverQueue(long reported, double now);
  bool bytesWaiting() const;
  void tellStall(double now);
  void tell(const std::string& line) const;

  SerialPort& port_;
  int panelCount_;
  LineTime line_;
  double refreshEvery_ = 0;

  /// The waiting picture, built now if it was not yet.
  const DisplayFrame& builtWaiting();
  void clearWaiting() {
    waiting_ = nullptr;
    waitingPicture_.reset();
  }

  const PictureSource* waiting_ = nullptr;      ///< the picture that waits for the line
  std::optional<DisplayFrame> waitingPicture_;  ///< its picture, once built
  const PictureSource* newest_ = nullptr;  ///< the last picture offered: what a reopened port gets
  std::uint64_t newestVersion_ = 0;        ///< its version when offered
  BuiltPicture offeredWhole_;              ///< the last picture offered built
  std::optional<DisplayFrame> lastSent_;
  /// A picture the device took part of, its rest, and whether it is a refresh.
  std::optional<DisplayFrame> partlyTaken_;
  MessageBuffer rest_;
  bool restIsRefresh_ = false;
  bool wholeNext_ = false;  ///< the next picture goes in full (after a stall)

  double quietUntil_ = 0;   ///< service has nothing to do before this
  double nextTryAt_ = 0;    ///< no write is tried before this
  double lastWriteAt_ = 0;  ///< when the device last took bytes
  double progressAt_ = 0;   ///< when bytes last moved while some waited
  bool refused_ = false;    ///< the device took none of the last picture offered
  long driverQueue_ = 0;    ///< what the driver last said it holds past the line's time
  bool stallTold_ = false;
  double nextHangUpLook_ = 0;

  std::string portName_;
  std::optional<PortReopenRule> reopenRule_;
  std::function<void(const std::string&)> log_;
  std::string lostReason_;
  std::string openFailureTold_;
  double nextAttemptAt_ = 0;
  unsigned long long sent_ = 0;
  unsigned long long dropped_ = 0;
  unsigned long long refreshed_ = 0;
  unsigned long long bytes_ = 0;
};

}  // namespace ggx::live
