// The preview window of "#DIS": an 800 x 600 window showing the console text
// as a grid of 100 x 75 characters of 8 x 8 pixels, and the keyboard while it
// has the focus. The window lives on a thread of its own that runs its
// message loop and feeds the key buffer; the text grid and the key buffer
// are all that thread shares with the program.
#pragma once

#include <windows.h>

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text_grid.h"
#include "platform/win32/console_keys.h"
#include "platform/window_hand_over.h"
#include "platform/window_keys.h"

namespace ggx {

class PreviewWindow final : public WindowConsole {
 public:
  static constexpr int kWidth = TextGrid::kColumns * 8;
  static constexpr int kHeight = TextGrid::kRows * 8;

  /// Opens the window and its thread; nullptr when no window can be made
  /// (no window system, as under a Wine without a display).
  static std::unique_ptr<PreviewWindow> open();

  /// Closes the window (if the user has not) and ends its thread.
  ~PreviewWindow() override;
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  void write(std::string_view text) override;
  void clearScreen() override;
  void flush() override;
  void collectKeys(std::deque<Key>& keys) override;
  /// Returns once a key is waiting; false when the window is closed and none is.
  bool awaitKeys() override;
  /// True once the window has been closed; it takes no text after that and
  /// gives only the keys it still holds (the user's close leaves an Escape).
  bool closed() const override;

  /// The window's handle, for sending it messages.
  HWND handle() const { return window_; }

  /// A copy of the text the window shows.
  TextGrid text() const;

 private:
  PreviewWindow() = default;

  /// The thread: makes the window, reports it through `created`, runs its messages.
  void run(std::promise<HWND>& created);
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void paint();

  WindowKeys keys_;
  mutable std::mutex mutex_;  ///< Guards grid_.
  TextGrid grid_;

  TypedCharacters typed_;  ///< Window thread only.
  HFONT font_ = nullptr;   ///< Window thread only.
  HWND window_ = nullptr;  ///< Set by the window thread as the window is made.
  std::thread thread_;
};

}  // namespace ggx
