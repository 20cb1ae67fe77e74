// The console on a POSIX system: text to standard output, key presses from
// standard input. A terminal on standard input is switched to raw key mode
// (keys arrive as they are pressed, unechoed; Ctrl-C still interrupts) and
// given back as it was on every way out: return, exit, an abort, and every
// signal that would end the program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/window_hand_over.h"

namespace ggx {

class RawKeyMode;

class PosixConsole final : public Console {
 public:
  /// Makes the preview window; nullptr when none can be opened.
  using WindowOpener = WindowHandOver::Opener;

  /// Takes over `inputFd` and `outputFd` (standard input and output unless a
  /// test says otherwise). Broken pipes are ignored process-wide from here on.
  /// `clock` times the gaps in the input that end an escape sequence; it must
  /// outlive the console.
  explicit PosixConsole(Clock& clock, int inputFd = 0, int outputFd = 1,
                        WindowOpener windowOpener = {});
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  void write(std::string_view text) override;
  void clearScreen() override;
  void flush() override;
  bool inputIsTerminal() const override { return inputIsTerminal_; }
  void collectKeys(std::deque<Key>& keys) override;
  bool awaitKeys() override;
  /// Closes the window that is open, then opens a new one. A window the user
  /// closes gives text and keys back to standard output and input.
  bool openWindow() override;

 private:
  /// Reads what input has arrived into pending_, without waiting.
  void readInput();

  Clock& clock_;
  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  std::unique_ptr<RawKeyMode> rawKeyMode_;
  bool inputEnded_ = false;
  std::string output_;       ///< A screen clear, sent with the text that follows it.
  std::string pending_;      ///< Input bytes not yet turned into keys.
  double pendingSince_ = 0;  ///< When the last byte of pending_ arrived.
  WindowHandOver windows_;   ///< While a window is open, text and keys go through it.
};

}  // namespace ggx
