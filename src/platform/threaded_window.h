// A preview window that lives on a thread of its own, the same on every
// platform. The program's thread writes text into a text grid and takes keys
// from a key queue; the window's thread runs the platform's event loop, which
// feeds the key queue and redraws the grid. The grid and the key queue are
// all the two threads share. This part owns them, the thread and its start-up
// handshake; a platform supplies only the loop (a `WindowLoop`).
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/text_grid.h"
#include "platform/window_hand_over.h"
#include "platform/window_keys.h"

namespace ggx {

class WindowShared;

/// A platform's window and its event loop. Everything but wake() runs on the
/// window's thread, in this order: open(); when it succeeds, run() and then close().
class WindowLoop {
 public:
  virtual ~WindowLoop() = default;

  /// Makes and shows the window; false when it cannot be made (nothing is left open then).
  virtual bool open() = 0;

  /// Handles the window's events, feeding `shared`'s keys and redrawing its
  /// text when it changes, until the user closes the window, `shared` asks
  /// it to stop, or the window is lost. Leaves the window itself to close().
  virtual void run(WindowShared& shared) = 0;

  /// Destroys the window.
  virtual void close() = 0;

  /// From the program's thread, between open() and the end of run(): the
  /// text has changed or the loop is asked to stop. Must not block. A loop
  /// that looks at `shared` on its own every frame needs do nothing.
  virtual void wake() = 0;
};

/// What the program's thread and the window's thread share.
class WindowShared {
 public:
  explicit WindowShared(WindowLoop& loop) : loop_(loop) {}

  // The window's thread.

  /// Keys pressed in the window.
  void addKeys(std::deque<Key> keys) { keys_.add(std::move(keys)); }
  /// Copies the text into `shown` when it has changed since the last call;
  /// true when it has.
  bool takeText(TextGrid& shown);
  /// True once the program wants the window gone.
  bool stopping() const;

  // The threaded window.

  void write(std::string_view text);
  void clear();
  TextGrid text() const;
  void askToStop();
  /// The loop has started: wake() may be called.
  void loopStarted();
  /// The loop has ended: wake() is never called again, so nothing is sent
  /// to a window that is about to go.
  void loopEnded();
  WindowKeys& keys() { return keys_; }
  const WindowKeys& keys() const { return keys_; }

 private:
  WindowLoop& loop_;
  WindowKeys keys_;
  mutable std::mutex mutex_;  ///< Guards everything below.
  TextGrid grid_;
  bool changed_ = true;
  bool stopping_ = false;
  bool looping_ = false;
};

class ThreadedWindow final : public WindowConsole {
 public:
  /// Starts the window's thread and waits until `loop` has opened its window;
  /// nullptr when it cannot (the thread has ended by then) or when no thread
  /// can be started.
  static std::unique_ptr<ThreadedWindow> open(std::unique_ptr<WindowLoop> loop);

  /// Closes the window, if it is still open, and waits for its thread to end.
  ~ThreadedWindow() override;
  ThreadedWindow(const ThreadedWindow&) = delete;
  ThreadedWindow& operator=(const ThreadedWindow&) = delete;

  void write(std::string_view text) override;
  void clearScreen() override;
  /// Text is drawn by the window's thread as soon as it can; nothing waits here.
  void flush() override {}
  void collectKeys(std::deque<Key>& keys) override;
  /// Returns once a key is waiting; false when the window is closed and none is.
  bool awaitKeys() override;
  /// True once the window has closed. A close the program did not ask for
  /// (the user's, or the window system's) leaves an Escape key press.
  bool closed() const override;

  /// A copy of the text the window shows.
  TextGrid text() const { return shared_.text(); }
  /// The platform's loop, for a test to reach its window.
  WindowLoop& loop() { return *loop_; }

 private:
  explicit ThreadedWindow(std::unique_ptr<WindowLoop> loop);
  /// The window's thread.
  void run(std::promise<bool>& opened);

  std::unique_ptr<WindowLoop> loop_;
  WindowShared shared_;
  std::thread thread_;
};

}  // namespace ggx
