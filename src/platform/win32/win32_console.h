// The console on Windows: text to standard output, key presses from standard
// input. A console on standard input is read as key events (no line editing,
// no echo; Ctrl-C still ends the program) and its mode is given back as it
// was on every way out: return, exit, Ctrl-C, Ctrl-Break, closing the console.
// Input from a pipe or a file is read in the background (see InputBytes),
// each byte one key press.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/win32/console_keys.h"
#include "platform/win32/input_bytes.h"
#include "platform/win32/preview_window.h"
#include "platform/window_hand_over.h"

namespace ggx {

class ConsoleKeyMode;

class Win32Console final : public Console {
 public:
  /// Makes the preview window; nullptr when none can be opened.
  using WindowOpener = WindowHandOver::Opener;

  /// Takes over `input` and `output` (standard input and output unless a test
  /// says otherwise).
  Win32Console(HANDLE input, HANDLE output, WindowOpener windowOpener = {});
  ~Win32Console() override;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  void write(std::string_view text) override;
  /// Blanks the console's screen buffer and homes the cursor; output that is
  /// not a console (a pipe, a file) gets nothing.
  void clearScreen() override;
  void flush() override;
  bool inputIsTerminal() const override { return keyMode_ != nullptr; }
  void collectKeys(std::deque<Key>& keys) override;
  bool awaitKeys() override;
  /// Opens the preview window (afresh if one is open). When the user closes
  /// it, text and keys come back to the console.
  bool openWindow() override;

 private:
  HANDLE inputHandle_;
  HANDLE outputHandle_;
  bool outputIsConsole_;
  std::unique_ptr<ConsoleKeyMode> keyMode_;
  TypedCharacters typed_;
  std::unique_ptr<InputBytes> inputBytes_;  ///< Set when the input is a pipe or a file.

  std::string output_;      ///< Text on its way out.
  WindowHandOver windows_;  ///< While a window is open, text and keys go through it.
};

}  // namespace ggx
