// The keys of a preview window, handed from the window's thread to the
// program's. Pressed keys queue up, the oldest dropped past a limit so that a
// program that never asks for them holds bounded memory; closing the window
// ends every wait, and the user's close is one more key press: Escape.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/console.h"

namespace ggx {

class WindowKeys {
 public:
  static constexpr std::size_t kLimit = 4096;

  /// Keys pressed in the window; dropped once it is closed.
  void add(std::deque<Key> keys);

  /// The window has closed: by the user (which adds an Escape) or by the
  /// program (which adds nothing). Only the first close counts.
  void close(bool byUser);

  /// Moves the waiting keys to the end of `keys`.
  void collect(std::deque<Key>& keys);

  /// Waits until a key is waiting or the window has closed; true when a key is waiting.
  bool await();

  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Key> keys_;
  bool closed_ = false;
};

}  // namespace ggx
