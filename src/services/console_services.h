// The console services every layer uses: printing with CR LF line ends, the
// key buffer, waits that a key can cut short, and the one fatal path.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"

namespace ggx {

/// Thrown to end the run; the program's entry point turns it into the exit status.
struct ProgramExit {
  int status = 0;
};

/// "name: " and the system's words for `error`, as in "merry.seq: No such
/// file or directory": the reason a fatal end gives for a file.
std::string fileFailure(std::string_view name, int error);

class ConsoleServices {
 public:
  ConsoleServices(Console& console, Clock& clock) : console_(console), clock_(clock) {}

  void print(std::string_view text);
  void printLine(std::string_view text = {});
  void clearScreen();
  /// Writes a diagnostic line (LF ended) to standard error.
  void printError(std::string_view text);

  /// Pauses for n ms. -1 waits for a key press. From 100 ms up the pause runs
  /// in 50 ms slices, and a key that arrives ends it early (the key stays in
  /// the buffer); below 100 ms it is one uninterruptible sleep; 0 and other
  /// negative values do not pause.
  void waitMs(int n);

  /// An uninterruptible pause of `ms` milliseconds, slept to an absolute
  /// deadline so that its length does not depend on how it is cut up.
  void pauseMs(double ms);

  /// The next waiting key, removed from the buffer; empty when none waits.
  Key pollKey();

  /// Waits for a key and takes it from the buffer; empty once input has ended.
  Key readKey();

  /// Opens the preview window; text and keys go through it from then on.
  bool openWindow();

  /// Prints the message on a line, waits for a key and ends the run with
  /// status 1. Standard error gets `reason` (what went wrong, in the system's
  /// words) when there is one, and, when a person at a terminal is to press
  /// the key, "press a key to end", so the wait does not look like a hang.
  [[noreturn]] void fatal(std::string_view message, std::string_view reason = {});

  /// The end of fatal, for an end whose console text is already printed:
  /// `reason` and the prompt on standard error, the key, status 1.
  [[noreturn]] void endAfterKey(std::string_view reason = {});

  Console& console() { return console_; }
  Clock& clock() { return clock_; }

 private:
  /// Collects arrived keys; true when at least one arrived since the last check.
  bool keyArrived();

  Console& console_;
  Clock& clock_;
  std::deque<Key> keys_;
};

}  // namespace ggx
