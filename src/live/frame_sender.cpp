#include "live/frame_sender.h"

#include <algorithm>
#include <array>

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

void FrameSender::offer(const DisplayFrame& frame) {
  if (waiting_) ++dropped_;
  waiting_ = frame;
}

double FrameSender::queuedBytes(double now) {
  const double byLine = std::max(0.0, (lineFreeAt_ - now) * lineBytesPerSecond_);
  const long reported = port_.queuedOutputBytes();
  return std::max(byLine, static_cast<double>(std::max(0L, reported)));
}

double FrameSender::secondsUntilFree(double now) {
  return queuedBytes(now) / lineBytesPerSecond_;
}

bool FrameSender::service(double now) {
  if (!waiting_) return false;
  // Less than one byte left is as good as empty: the line model's fractions
  // must not hold a frame back.
  if (queuedBytes(now) >= 1.0) return true;
  const MessageBuffer messages =
      changedPanelMessages(*waiting_, lastSent_ ? &*lastSent_ : nullptr, panelCount_);
  lastSent_ = *waiting_;
  waiting_.reset();
  if (messages.empty()) return false;
  port_.write(messages);
  ++sent_;
  bytes_ += messages.size();
  lineFreeAt_ =
      std::max(lineFreeAt_, now) + static_cast<double>(messages.size()) / lineBytesPerSecond_;
  return false;
}

}  // namespace ggx::live
