// The preview window as a console sees it, and the hand-over between the two:
// while a window is open the console passes its text and keys through it;
// once the user closes it (which arrives as an Escape key press) text and
// keys come back to the console, and the keys the window still held are kept
// so that none is lost on the way.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/console.h"

namespace ggx {

/// A preview window: a console that the user can close.
class WindowConsole : public Console {
 public:
  /// True once the window has been closed. The user's close arrives as an
  /// Escape key press; after it the window takes no text and gives only the
  /// keys it still holds.
  virtual bool closed() const = 0;

  /// A window opens no window of its own.
  bool openWindow() override { return false; }
};

class WindowHandOver {
 public:
  /// Makes a window; nullptr when none can be opened.
  using Opener = std::function<std::unique_ptr<WindowConsole>()>;

  explicit WindowHandOver(Opener opener) : opener_(std::move(opener)) {}

  /// The open window; nullptr when there is none or the user has closed it.
  WindowConsole* window();

  /// Appends the keys left by windows that have gone, oldest first.
  void takeLeftKeys(std::deque<Key>& keys);
  bool hasLeftKeys() const { return !leftKeys_.empty(); }

  /// Closes the open window, keeping its keys, then opens a new one. The old
  /// window goes first: a window system may run only one window's library at
  /// a time. False when no window could be opened (or there is no opener).
  bool open();

  /// Closes the open window, keeping its keys.
  void close();

 private:
  Opener opener_;
  std::unique_ptr<WindowConsole> window_;
  std::deque<Key> leftKeys_;
};

}  // namespace ggx
