#include "platform/window_hand_over.h"

namespace ggx {

WindowConsole* WindowHandOver::window() {
  if (window_ && window_->closed()) close();
  return window_.get();
}

void WindowHandOver::takeLeftKeys(std::deque<Key>& keys) {
  for (; !leftKeys_.empty(); leftKeys_.pop_front()) keys.push_back(std::move(leftKeys_.front()));
}

bool WindowHandOver::open() {
  if (!opener_) return false;
  close();
  window_ = opener_();
  return window_ != nullptr;
}

void WindowHandOver::close() {
  if (!window_) return;
  window_->collectKeys(leftKeys_);
  window_.reset();
}

}  // namespace ggx
