// The text console and its keyboard: text out, clear screen, key presses in.
// After the preview window has been opened, text and keys go through it.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

namespace ggx {

/// One key press: the bytes it sent ("a", or "\x1b[A" for an arrow key).
using Key = std::string;

class Console {
 public:
  virtual ~Console() = default;

  /// Prints text exactly as given (callers supply the CR LF line ends). On a
  /// terminal, a pipe or a file the text has left the program when this
  /// returns, so a line or a "#" mark is seen as it is printed and nothing
  /// printed is lost when the program is ended from outside. A window draws
  /// at its flush.
  virtual void write(std::string_view text) = 0;

  /// Clears the screen. A console that is not a screen (a pipe, a file) gets nothing.
  virtual void clearScreen() = 0;

  /// Pushes out held output (a screen clear, a window's drawing) so the user
  /// sees it before the program waits.
  virtual void flush() = 0;

  /// Writes a note for the user to standard error, at once, never into the
  /// preview window. Standard output is not flushed first: callers do that.
  /// The C library's stream serves every system; test consoles record it.
  virtual void writeError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  /// Whether key presses come from a person at a terminal (a console on
  /// Windows) rather than from a pipe or a file.
  virtual bool inputIsTerminal() const { return false; }

  /// Appends the key presses that have arrived to `keys`, without waiting.
  virtual void collectKeys(std::deque<Key>& keys) = 0;

  /// Blocks until a key press may have arrived. Returns false when no key can
  /// ever arrive again (the input has ended), so a caller never waits forever.
  virtual bool awaitKeys() = 0;

  /// Opens (or opens afresh) the preview window; from then on text is drawn
  /// there and keys come from it. Returns false when no window could be opened,
  /// in which case the console goes on as before.
  virtual bool openWindow() = 0;
};

}  // namespace ggx
