#include "live/frame_sender.h"

#include <algorithm>
#include <array>
#include <utility>

#include "link/panel_port.h"
#include "link/port_name.h"

namespace ggx::live {

MessageBuffer changedPanelMessages(const DisplayFrame& frame, const DisplayFrame* previous,
                                   int panelCount) {
  const int panels = effectivePanelCount(panelCount);
  MessageBuffer buffer;
  for (const int panel : std::array{3, 1, 4, 2}) {
    if (panel > panels) continue;
    if (previous != nullptr && previous->panel(panel) == frame.panel(panel)) continue;
    appendFrameLoad(buffer, panel, frame.panel(panel));
  }
  return buffer;
}

FrameSender::FrameSender(SerialPort& port, int panelCount, double lineBytesPerSecond)
    : port_(port), panelCount_(panelCount), lineBytesPerSecond_(lineBytesPerSecond) {}

namespace {

/// One line on why an open failed: the system's words where it gave some.
std::string openFailureText(const PortFailure& failure) {
  if (!failure.systemText.empty()) return failure.systemText;
  switch (failure.problem) {
    case PortProblem::noSuchDevice:
      return "the device is not there";
    case PortProblem::permissionDenied:
      return "permission denied";
    case PortProblem::inUse:
      return "in use by another program";
    case PortProblem::notASerialPort:
      return "not a serial port";
    case PortProblem::someonesTerminal:
      return "it is another program's terminal";
    case PortProblem::none:
    case PortProblem::other:
      break;
  }
  return "it does not open";
}

}  // namespace

void FrameSender::reopenOnFailure(std::string portName, std::function<void(const std::string&)> log,
                                  PortReopenRule::Look look, std::string settingsFile) {
  portName_ = std::move(portName);
  reopenRule_.emplace(portName_, std::move(settingsFile), std::move(look));
  log_ = std::move(log);
}

void FrameSender::offer(const DisplayFrame& frame) {
  if (waiting_) ++dropped_;
  waiting_ = frame;
  newest_ = frame;
}

bool FrameSender::reopen(double now) {
  if (portName_.empty() || now < nextAttemptAt_) return false;
  nextAttemptAt_ = now + kRetryPauseSeconds;
  if (!reopenRule_->mayTry()) return false;
  std::string why;
  if (!tryOpenPort(port_, openTextFor(portName_))) {
    why = openFailureText(port_.lastFailure());
  } else if (std::string refused = reopenRule_->refusal(port_.isPseudoTerminal());
             !refused.empty()) {
    port_.close();
    why = std::move(refused);
  }
  if (!why.empty()) {
    if (why != openFailureTold_ && log_)
      log_("port \"" + portName_ + "\" does not open yet: " + why);
    openFailureTold_ = why;
    return false;
  }
  lostReason_.clear();
  openFailureTold_.clear();
  // The board may have lost power or half a message: everything goes again.
  lastSent_.reset();
  lineFreeAt_ = now;
  if (newest_ && !waiting_) waiting_ = newest_;
  if (log_) log_("port \"" + portName_ + "\" open again: the picture sent in full");
  return true;
}

double FrameSender::queuedBytes(double now) {
  const double byLine = std::max(0.0, (lineFreeAt_ - now) * lineBytesPerSecond_);
  const long reported = port_.queuedOutputBytes();
  return std::max(byLine, static_cast<double>(std::max(0L, reported)));
}

double FrameSender::secondsUntilFree(double now) {
  if (!lostReason_.empty()) return std::max(0.0, nextAttemptAt_ - now);
  return queuedBytes(now) / lineBytesPerSecond_;
}

bool FrameSender::service(double now) {
  if (!lostReason_.empty() && !reopen(now)) return waiting_.has_value() && !portName_.empty();
  if (!waiting_) return false;
  // Less than one byte left is as good as empty: the line model's fractions
  // must not hold a frame back.
  if (queuedBytes(now) >= 1.0) return true;
  const MessageBuffer messages =
      changedPanelMessages(*waiting_, lastSent_ ? &*lastSent_ : nullptr, panelCount_);
  if (messages.empty()) {
    waiting_.reset();
    return false;
  }
  port_.write(messages);
  if (const std::string error = port_.lastWriteError(); !error.empty()) {
    // The picture stays waiting for the port's return; nothing counts as sent.
    lostReason_ = error;
    nextAttemptAt_ = now + kRetryPauseSeconds;
    const std::string then = reopenRule_ ? reopenRule_->lost(port_.isPseudoTerminal()) : "";
    port_.close();
    if (log_) log_("port \"" + portName_ + "\" lost (" + error + "): still receiving" + then);
    return !portName_.empty();
  }
  lastSent_ = *waiting_;
  waiting_.reset();
  ++sent_;
  bytes_ += messages.size();
  lineFreeAt_ =
      std::max(lineFreeAt_, now) + static_cast<double>(messages.size()) / lineBytesPerSecond_;
  return false;
}

}  // namespace ggx::live
