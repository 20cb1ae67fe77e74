#include "live/live_status.h"

#include <utility>

namespace ggx::live {

const char* protocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::E131:
      return "E1.31";
    case Protocol::ArtNet:
      return "Art-Net";
    case Protocol::Ddp:
      return "DDP";
  }
  return "";
}

const char* portStateName(PortState state) {
  switch (state) {
    case PortState::Open:
      return "open";
    case PortState::Stalled:
      return "stalled";
    case PortState::Lost:
      return "lost";
  }
  return "";
}

void StatusBoard::setPicture(const DisplayFrame& frame) {
  const std::lock_guard lock(mutex_);
  frame_ = frame;
  pictureVersion_.fetch_add(1, std::memory_order_release);
}

void StatusBoard::setStatus(LiveStatus status) {
  const std::lock_guard lock(mutex_);
  status_ = std::move(status);
  statusVersion_.fetch_add(1, std::memory_order_release);
}

StatusBoard::Picture StatusBoard::picture() const {
  const std::lock_guard lock(mutex_);
  return {frame_, pictureVersion_.load(std::memory_order_relaxed)};
}

LiveStatus StatusBoard::status() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

}  // namespace ggx::live
