#include "live/frame_sender.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "link/panel_port.h"
#include "link/port_name.h"

namespace ggx::live {

namespace {

// A write the device refused is offered again this soon; once it is
// stalled, less often (how soon a board that reads again is served).
constexpr double kRefusedRetry = 0.05;
constexpr double kStalledRetry = 0.25;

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
    : port_(port), panelCount_(panelCount), line_(lineBytesPerSecond) {}

void FrameSender::reopenOnFailure(std::string portName, std::function<void(const std::string&)> log,
                                  PortReopenRule::Look look, std::string settingsFile) {
  portName_ = std::move(portName);
  reopenRule_.emplace(portName_, std::move(settingsFile), std::move(look));
  log_ = std::move(log);
  quietUntil_ = 0;
}

void FrameSender::tell(const std::string& line) const {
  if (log_) log_(line);
}

void FrameSender::offer(const DisplayFrame& frame) {
  offeredWhole_.set(frame);
  offer(offeredWhole_);
}

void FrameSender::offer(const PictureSource& source) {
  // The same frame again (a sender that repeats an unchanging scene) is
  // neither a new picture nor a dropped one; after a stall it goes in full.
  if (&source == newest_ && source.version() == newestVersion_ && !wholeNext_) return;
  if (waiting_ != nullptr) ++dropped_;
  waiting_ = &source;
  waitingPicture_.reset();
  newest_ = &source;
  newestVersion_ = source.version();
  quietUntil_ = 0;
}

const DisplayFrame& FrameSender::builtWaiting() {
  if (!waitingPicture_) waitingPicture_ = waiting_->picture();
  return *waitingPicture_;
}

void FrameSender::service(double now) {
  // Most turns of a busy loop find nothing new and nothing due.
  if (now < quietUntil_) return;
  serve(now);
  quietUntil_ = nextWorkAt();
}

double FrameSender::nextWorkAt() const {
  double at = nextServiceAt().value_or(std::numeric_limits<double>::infinity());
  if (!lostReason_.empty()) return at;  // only the next attempt to open it
  at = std::min(at, nextHangUpLook_);
  if (bytesWaiting() && !stallTold_) at = std::min(at, progressAt_ + kStallSeconds);
  return at;
}

void FrameSender::serve(double now) {
  if (!lostReason_.empty() && !reopen(now)) return;
  if (lookForHangUp(now)) return;
  if (now >= nextTryAt_) {
    if (partlyTaken_) {
      takeRest(now);
    } else {
      startNext(now);
    }
  }
  tellStall(now);
}

std::optional<double> FrameSender::nextServiceAt() const {
  if (!lostReason_.empty()) {
    if (portName_.empty()) return std::nullopt;
    return nextAttemptAt_;
  }
  if (partlyTaken_ || waiting_ != nullptr) return nextTryAt_;
  if (refreshEvery_ > 0 && lastSent_) return std::max(nextTryAt_, lastWriteAt_ + refreshEvery_);
  return std::nullopt;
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
    if (why != openFailureTold_) tell("port \"" + portName_ + "\" does not open yet: " + why);
    openFailureTold_ = why;
    return false;
  }
  lostReason_.clear();
  openFailureTold_.clear();
  // The board may have lost power or half a message: everything goes again.
  lastSent_.reset();
  line_.reset(now);
  nextTryAt_ = now;
  if (newest_ != nullptr && waiting_ == nullptr) waiting_ = newest_;
  tell("port \"" + portName_ + "\" open again: the picture sent in full");
  return true;
}

void FrameSender::lose(const std::string& why, double now) {
  // What the device took of a picture is not a picture sent; the newest
  // goes in full once the port is back.
  lostReason_ = why;
  nextAttemptAt_ = now + kRetryPauseSeconds;
  partlyTaken_.reset();
  rest_.clear();
  refused_ = false;
  driverQueue_ = 0;
  stallTold_ = false;
  const std::string then = reopenRule_ ? reopenRule_->lost(port_.isPseudoTerminal()) : "";
  port_.close();
  tell("port \"" + portName_ + "\" lost (" + why + "): still receiving" + then);
}

bool FrameSender::lookForHangUp(double now) {
  // A board that vanished while nothing changes would otherwise be open
  // until the next write; the look is a system call, so it is rationed.
  if (now < nextHangUpLook_) return false;
  nextHangUpLook_ = now + kHangUpLookInterval;
  if (!port_.hungUp()) return false;
  lose("the device hung up", now);
  return true;
}

void FrameSender::startNext(double now) {
  const bool refresh = waiting_ == nullptr;
  if (refresh && (refreshEvery_ <= 0 || !lastSent_ || now < lastWriteAt_ + refreshEvery_)) return;
  // The picture is built only once the line has carried the one before: a
  // newer one may still take its place.
  if (!lineCarriedAll(now)) return;
  const bool whole = refresh || wholeNext_ || !lastSent_;
  const DisplayFrame frame = refresh ? *lastSent_ : builtWaiting();
  if (!whole && frame == *lastSent_) {
    clearWaiting();
    return;
  }
  if (!driverEmpty(now)) return;
  const MessageBuffer messages =
      changedPanelMessages(frame, whole ? nullptr : &*lastSent_, panelCount_);
  if (messages.empty()) {
    clearWaiting();
    return;
  }
  const std::size_t taken = port_.writeSome(messages);
  if (!took(taken, now)) return;
  if (taken == 0) {
    // Nothing of it went: it is still only waiting, and a newer picture may
    // take its place.
    if (!refused_) progressAt_ = now;
    refused_ = true;
    nextTryAt_ = now + (stallTold_ ? kStalledRetry : kRefusedRetry);
    return;
  }
  refused_ = false;
  wholeNext_ = false;
  clearWaiting();
  partlyTaken_ = frame;
  restIsRefresh_ = refresh;
  rest_.assign(messages.begin() + static_cast<std::ptrdiff_t>(taken), messages.end());
  if (rest_.empty()) pictureDone();
}

void FrameSender::takeRest(double now) {
  // Begun, a picture's messages are finished before any other: the board
  // would drop a message cut short.
  const std::size_t taken = port_.writeSome(rest_);
  if (!took(taken, now)) return;
  rest_.erase(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (rest_.empty()) {
    pictureDone();
  } else if (taken == 0) {
    nextTryAt_ = now + (stallTold_ ? kStalledRetry : kRefusedRetry);
  }
}

bool FrameSender::took(std::size_t taken, double now) {
  if (const std::string error = port_.lastWriteError(); !error.empty()) {
    lose(error, now);
    return false;
  }
  if (taken == 0) return true;
  bytes_ += taken;
  line_.wrote(taken, now);
  lastWriteAt_ = now;
  progressAt_ = now;
  nextTryAt_ = line_.freeAt();
  return true;
}

void FrameSender::pictureDone() {
  lastSent_ = *partlyTaken_;
  ++(restIsRefresh_ ? refreshed_ : sent_);
  partlyTaken_.reset();
}

bool FrameSender::lineCarriedAll(double now) {
  // Less than one byte left is as good as empty: the line model's fractions
  // must not hold a frame back.
  if (line_.bytesLeft(now) < 1.0) return true;
  nextTryAt_ = line_.freeAt();
  return false;
}

bool FrameSender::driverEmpty(double now) {
  // Only once the line's speed says everything has gone is the driver asked
  // (a system call): a slower line, or another writer, shows there.
  const long reported = port_.queuedOutputBytes();
  noteDriverQueue(reported, now);
  if (reported < 1) return true;
  nextTryAt_ = now + static_cast<double>(reported) / line_.bytesPerSecond();
  return false;
}

void FrameSender::noteDriverQueue(long reported, double now) {
  const long queued = std::max(0L, reported);
  // Bytes that begin to wait, or a queue that shrank, are bytes moving.
  if (queued > 0 && (driverQueue_ == 0 || queued < driverQueue_)) progressAt_ = now;
  driverQueue_ = queued;
}

bool FrameSender::bytesWaiting() const {
  return refused_ || partlyTaken_.has_value() || driverQueue_ > 0;
}

double FrameSender::stalledFor(double now) const {
  return bytesWaiting() ? std::max(0.0, now - progressAt_) : 0.0;
}

void FrameSender::tellStall(double now) {
  const bool stalled = stalledFor(now) >= kStallSeconds;
  if (stalled == stallTold_) return;
  stallTold_ = stalled;
  if (!stalled) {
    tell("port \"" + portName_ + "\" takes bytes again");
    return;
  }
  // What the device held when it stopped may be lost or late: the picture
  // it takes next goes in full.
  wholeNext_ = true;
  tell("port \"" + portName_ + "\" stalled: it has taken nothing for " +
       std::to_string(static_cast<int>(kStallSeconds)) +
       " s; still receiving, the newest picture goes in full once it takes bytes");
}

PortState FrameSender::portState() const {
  if (!lostReason_.empty()) return PortState::Lost;
  return stallTold_ ? PortState::Stalled : PortState::Open;
}

double FrameSender::lagSeconds(double now) const {
  const double queued = std::max(line_.bytesLeft(now), static_cast<double>(driverQueue_));
  return (queued + static_cast<double>(rest_.size())) / line_.bytesPerSecond();
}

void FrameSender::finish() {
  if (lostReason_.empty() && bytesWaiting()) port_.discardOutput();
}

}  // namespace ggx::live
