#include "platform/window_keys.h"

namespace ggx {

void WindowKeys::add(std::deque<Key> keys) {
  if (keys.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    for (Key& key : keys) keys_.push_back(std::move(key));
    while (keys_.size() > kLimit) keys_.pop_front();
  }
  changed_.notify_all();
}

void WindowKeys::close(bool byUser) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (byUser) keys_.push_back("\x1b");
    closed_ = true;
  }
  changed_.notify_all();
}

void WindowKeys::collect(std::deque<Key>& keys) {
  std::lock_guard lock(mutex_);
  for (; !keys_.empty(); keys_.pop_front()) keys.push_back(std::move(keys_.front()));
}

bool WindowKeys::await() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !keys_.empty() || closed_; });
  return !keys_.empty();
}

bool WindowKeys::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace ggx
