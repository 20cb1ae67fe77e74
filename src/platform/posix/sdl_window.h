// The preview window drawn with SDL2. Its own thread owns everything SDL: it
// starts SDL, makes the window, handles its events (keys into the key buffer,
// closing) and redraws it when the text has changed. The program's thread
// only writes into the text grid and takes keys from the buffer; those two,
// behind one mutex, are all the threads share.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text_grid.h"
#include "platform/window_hand_over.h"
#include "platform/window_keys.h"

namespace ggx {

class SdlWindow final : public WindowConsole {
 public:
  static constexpr int kCellPixels = 8;
  static constexpr int kWidth = TextGrid::kColumns * kCellPixels;
  static constexpr int kHeight = TextGrid::kRows * kCellPixels;

  /// Starts the window's thread and waits until the window is up on
  /// `windowSystem` (SDL's name: "x11", "wayland"); nullptr when SDL cannot
  /// open it (the thread has ended by then).
  static std::unique_ptr<SdlWindow> open(const char* windowSystem);

  /// Closes the window, if the user has not, and waits for its thread to end.
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void write(std::string_view text) override;
  void clearScreen() override;
  /// Text is drawn by the window's thread within a frame time; nothing waits here.
  void flush() override {}
  void collectKeys(std::deque<Key>& keys) override;
  /// Returns once a key is waiting; false when the window is closed and none is.
  bool awaitKeys() override;
  bool closed() const override;

  /// A copy of the text the window shows.
  TextGrid text() const;

 private:
  SdlWindow() = default;

  /// The window's thread: opens the window, reports through `opened`, runs
  /// the event loop until the user closes the window or the destructor asks.
  void run(const char* windowSystem, std::promise<bool>& opened);

  WindowKeys keys_;
  mutable std::mutex mutex_;  ///< Guards everything below up to thread_.
  TextGrid grid_;
  bool gridChanged_ = true;
  bool stopping_ = false;  ///< The destructor wants the thread to end.
  std::thread thread_;
};

}  // namespace ggx
